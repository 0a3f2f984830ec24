#pragma once
// The CSV form of a string table: a header row "LANGUAGE,<language>,..."
// names the columns, each later row gives a key and its texts.

class QIStream;
class Stringtable;

// The rows of in after the header, each key with its text in the column of
// language (any case); without that column the warning "Unsupported
// language %s in stringtable" and the first one. A row that ends before the
// column gives an empty text. Returns the number of fields it read: one pass,
// each field of the text at most once.
int ReadStringtableCsv(QIStream& in, Stringtable& table, const char* language);
