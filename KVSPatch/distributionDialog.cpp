/*
 * Lets the user pick one distribution from a list box and keeps the identifier picked. The
 * constructor blocks until the dialog ends, so the choice is ready as soon as the object exists.
 * Messages go from the static procedure to HandleMessage through the object pointer stored in the
 * window.
 */
#include "KVSPatch/distributionDialog.hpp"

#include "KVSPatch/resource.hpp"

#include "Es/Containers/array.hpp"

DistributionDialog::DistributionDialog(HINSTANCE instance, const AutoArray<DistributionRecord>& records,
                                       const AutoArray<RString>& candidates)
  : _records(records), _candidates(candidates)
{
  // Runs in the body, when all members are initialised, because the handlers use them before the
  // constructor returns.
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_DISTRIBUTION), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK DistributionDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_INITDIALOG) SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
  auto* dialog = reinterpret_cast<DistributionDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_INITDIALOG find no pointer yet and get the default handling.
  if (!dialog) return 0;
  return dialog->HandleMessage(hwnd, message, wParam);
}

INT_PTR DistributionDialog::HandleMessage(HWND hwnd, UINT message, WPARAM wParam)
{
  switch (message)
  {
  case WM_INITDIALOG:
    _listBox = GetDlgItem(hwnd, IDC_DISTRIBUTION_LIST);
    for (int i = 0; i < _candidates.Size(); ++i)
    {
      const char* shown = _candidates[i];
      for (int r = 0; r < _records.Size(); ++r)
        if (ArrayDetail::EqualNoCase(_records[r]._id, _candidates[i]))
        {
          shown = _records[r]._displayName;
          break;
        }
      LRESULT item = SendMessageA(_listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown));
      // A sorted list box does not keep the order of the candidates, so each item carries its
      // index in _candidates.
      if (item >= 0) SendMessageA(_listBox, LB_SETITEMDATA, WPARAM(item), LPARAM(i));
    }
    SendMessageA(_listBox, LB_SETCURSEL, 0, 0);
    return 1;
  case WM_COMMAND:
    if (LOWORD(wParam) == IDOK)
    {
      LRESULT item = SendMessageA(_listBox, LB_GETCURSEL, 0, 0);
      if (item != LB_ERR)
      {
        LRESULT index = SendMessageA(_listBox, LB_GETITEMDATA, WPARAM(item), 0);
        // The range check also rejects LB_ERR, which is -1; _chosen then stays empty.
        if (index >= 0 && index < _candidates.Size()) _chosen = _candidates[int(index)];
      }
      EndDialog(hwnd, IDOK);
      return 1;
    }
    if (LOWORD(wParam) == IDCANCEL)
    {
      EndDialog(hwnd, IDCANCEL);
      return 1;
    }
    return 0;
  }
  return 0;
}

void AddParentDistributions(const AutoArray<DistributionRecord>& records, AutoArray<RString>& list,
                            ConsoleWindowProgress* window)
{
  RString shown = AddParentDistributions(records, list);
  if (window && !shown.IsEmpty()) window->Log(24, shown.CStr());
}
