// The largest inputs the preprocessor meets in use pass well within the run's
// budget: a game configuration of a few megabytes over three levels of
// includes, most of its classes made by macros as configuration files make
// them.

#include "El/ParamFile/paramFile.hpp"
#include "El/PreprocC/tests/preprocTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace PreprocTest;

namespace
{
struct TextFile
{
  std::string name;
  std::string text;
};

// The macros of the configuration: constants, names and paths pasted and
// quoted, and whole classes from one line each (their bodies joined lines).
const char ConfigMacros[] = R"(// Shared definitions of the configuration.
#ifndef CONFIG_MACROS
#define CONFIG_MACROS

#define true 1
#define false 0
#define private 0
#define protected 1
#define public 2
#define ReadAndWrite 0
#define ReadOnly 1

#define VSoft 0
#define VArmor 1
#define VAir 2

#define QUOTE(x) #x
#define CONCAT(a,b) a##b
#define DATA(folder,file) \data\folder\file
#define MODEL(folder,name) model = QUOTE(DATA(folder,name.p3d));
#define PICTURE(name) picture = QUOTE(DATA(ui,CONCAT(pic_,name).paa));
#define HIT(part,value) class part { armor = value; material = 50; passThrough = true; };

#define VEHICLE(name,base,kind,speed) \
  class name : base \
  { \
    scope = public; \
    vehicleClass = kind; \
    displayName = QUOTE(CONCAT($STR_,name)); \
    MODEL(vehicles,name) \
    PICTURE(name) \
    maxSpeed = speed; \
    weapons[] = {QUOTE(CONCAT(name,_horn))}; \
    class HitPoints \
    { \
      HIT(HitEngine,0.8) \
      HIT(HitBody,1.0) \
      HIT(HitFuel,0.5) \
    }; \
  };

#define WEAPON(name,base,magazine,rate) \
  class name : base \
  { \
    scope = public; \
    displayName = QUOTE(CONCAT($STR_,name)); \
    MODEL(weapons,name) \
    magazines[] = {QUOTE(magazine)}; \
    reloadTime = rate; \
    class Single \
    { \
      sound[] = {QUOTE(DATA(sound,CONCAT(name,_shot).wss)), 1.0, 1}; \
      dispersion = 0.002; \
    }; \
  };

#endif
)";

std::string Number(uint32_t& seed, int range)
{
  seed = seed * 1664525u + 1013904223u;
  return std::to_string((seed >> 8) % uint32_t(range));
}

// A class written out by hand, as most of a configuration is.
std::string PlainVehicle(const std::string& name, const std::string& base, uint32_t& seed)
{
  return "class " + name + " : " + base +
         "\n{\n"
         "\tscope = public;\n"
         "\tdisplayName = \"$STR_" + name + "\";\n"
         "\tmodel = \"\\data\\vehicles\\" + name + ".p3d\";\n"
         "\tmaxSpeed = " + Number(seed, 200) + "; // km/h\n"
         "\tfuelCapacity = " + Number(seed, 500) + ";\n"
         "\tarmor = " + Number(seed, 300) + ";\n"
         "\thiddenSelections[] = {\"camo1\", \"camo2\"};\n"
         "\thiddenSelectionsTextures[] = {\"\\data\\vehicles\\" + name + "_co.paa\", \"\\data\\vehicles\\" + name +
         "_2_co.paa\"};\n"
         "\t/* The crew: driver first. */\n"
         "\tcrew[] = {\"driver\", \"gunner\"};\n"
         "\tclass Sounds\n\t{\n"
         "\t\tengine[] = {\"\\data\\sound\\engine" + Number(seed, 9) + ".wss\", 1.0, 1, 400};\n"
         "\t\thorn[] = {\"\\data\\sound\\horn.wss\", 0.8, 1};\n"
         "\t};\n"
         "};\n";
}

// About bytes of classes of one kind: a third made by macros, one line a
// class, and the rest by hand.
std::string VehicleFile(const std::string& prefix, const std::string& base, const std::string& kind, size_t bytes,
                        uint32_t& seed, int& classes)
{
  std::string text = "// " + prefix + " classes\n#include \"..\\macros.hpp\"\n\n";
  for (int i = 0; text.size() < bytes; i++, classes++)
  {
    std::string name = prefix + std::to_string(i);
    if (i % 3 == 0)
      text += "VEHICLE(" + name + ", " + base + ", " + kind + ", " + Number(seed, 200) + ")\n";
    else
      text += PlainVehicle(name, base, seed);
  }
  return text;
}

std::string WeaponFile(size_t bytes, uint32_t& seed, int& classes)
{
  std::string text = "#include \"macros.hpp\"\n\n";
  for (int i = 0; text.size() < bytes; i++, classes++)
  {
    std::string name = "rifle" + std::to_string(i);
    if (i % 2 == 0)
      text += "WEAPON(" + name + ", RifleBase, " + name + "_mag, 0." + Number(seed, 100) + ")\n";
    else
      text += "class " + name + " : RifleBase\n{\n\tscope = public;\n\tdisplayName = \"$STR_" + name +
              "\";\n\tmagazines[] = {\"" + name + "_mag\", \"common_mag\"};\n\treloadTime = 0." + Number(seed, 100) +
              ";\n\tmodes[] = {\"Single\", \"Burst\", \"FullAuto\"};\n\tclass Single { dispersion = 0.002; };\n};\n";
  }
  return text;
}

struct Configuration
{
  std::vector<TextFile> files; // the first is the one to read
  size_t bytes = 0;            // of every file, each read once
  int vehicles = 0;
  int weapons = 0;
};

// config.cpp includes the macros and two class lists, which include their
// files; those include the macros again (a guard skips them).
Configuration MakeConfiguration(size_t bytes)
{
  Configuration c;
  uint32_t seed = 12345;
  const size_t part = bytes / 5;
  c.files.push_back({"config.cpp", "// The game's configuration.\n"
                                   "#include \"macros.hpp\"\n\n"
                                   "class CfgPatches\n{\n\tclass Content\n\t{\n"
                                   "\t\tunits[] = {};\n\t\trequiredVersion = 1.10;\n\t\trequiredAddons[] = {};\n"
                                   "\t};\n};\n"
                                   "#include \"cfgVehicles.hpp\"\n"
                                   "#include \"cfgWeapons.hpp\"\n"});
  c.files.push_back({"macros.hpp", ConfigMacros});
  c.files.push_back({"cfgVehicles.hpp", "class CfgVehicles\n{\n"
                                        "\tclass All { scope = private; access = ReadAndWrite; };\n"
                                        "\tclass CarBase : All { side = 1; crew[] = {\"driver\"}; };\n"
                                        "\tclass TankBase : CarBase { armor = 500; };\n"
                                        "\tclass AirBase : All { maxSpeed = 300; };\n"
                                        "#include \"vehicles\\cars.hpp\"\n"
                                        "#include \"vehicles\\tanks.hpp\"\n"
                                        "#include \"vehicles\\air.hpp\"\n"
                                        "};\n"});
  c.files.push_back({"vehicles/cars.hpp", VehicleFile("car", "CarBase", "VSoft", part, seed, c.vehicles)});
  c.files.push_back({"vehicles/tanks.hpp", VehicleFile("tank", "TankBase", "VArmor", part, seed, c.vehicles)});
  c.files.push_back({"vehicles/air.hpp", VehicleFile("plane", "AirBase", "VAir", part, seed, c.vehicles)});
  c.files.push_back({"cfgWeapons.hpp", "class CfgWeapons\n{\n\tclass RifleBase { scope = protected; };\n"
                                       "#include \"weapons.hpp\"\n};\n"});
  c.files.push_back({"weapons.hpp", WeaponFile(2 * part, seed, c.weapons)});
  for (const TextFile& file : c.files) c.bytes += file.text.size();
  // The macros are read by each file that includes them.
  c.bytes += 4 * (sizeof(ConfigMacros) - 1);
  return c;
}

class LargeInputs : public Files
{
protected:
  // Preprocesses the file with line markers, as the configuration library
  // asks, and parses what that gives. The run reads bytes in all and
  // spends at most a quarter of its budget.
  void Read(const char* name, uint64_t bytes, ParamFile& file)
  {
    CaptureAppFrame frame;
    QOStrStream out;
    FilePreprocessor preprocessor(true);
    ASSERT_TRUE(preprocessor.Process(out, name));
    EXPECT_EQ(frame.Texts(), std::vector<std::string>{});
    EXPECT_EQ(preprocessor.GetBytesRead(), bytes);
    EXPECT_LE(preprocessor.GetWork(), PreprocBudget().For(bytes) / 4)
      << preprocessor.GetWork() << " of " << PreprocBudget().For(bytes);

    auto* text = new QIStrStream;
    text->InitFromOStream(out);
    QIPreprocessedStream in(text);
    file.SetName(RStringB(name));
    EXPECT_EQ(file.ParseStream(in), 0);
    EXPECT_EQ(frame.Texts(), std::vector<std::string>{});
  }
};

TEST_F(LargeInputs, GameConfigurationOfThreeMegabytes)
{
  Configuration c = MakeConfiguration(size_t(3) << 20);
  for (const TextFile& file : c.files) Write(file.name, file.text);
  ParamFile file;
  Read("config.cpp", c.bytes, file);
  if (HasFatalFailure()) return;
  // Every class is there, those made by macros as those written out.
  EXPECT_EQ(file.GetMember("CfgVehicles")->GetEntryCount(), 4 + c.vehicles);
  EXPECT_EQ(file.GetMember("CfgWeapons")->GetEntryCount(), 1 + c.weapons);
  ParamEntryHandle car = file.GetMember("CfgVehicles").GetMember("car3");
  EXPECT_EQ(std::string(car.GetMember("model").GetValue().CStr()), "\\data\\vehicles\\car3.p3d");
  EXPECT_EQ(std::string(car.GetMember("displayName")->GetValueRaw().CStr()), "$STR_car3");
  EXPECT_EQ(car.GetMember("scope").ToInt(), 2);
  EXPECT_EQ(car.GetMember("HitPoints").GetMember("HitFuel").GetMember("passThrough").ToInt(), 1);
  ParamEntryHandle rifle = file.GetMember("CfgWeapons").GetMember("rifle4");
  EXPECT_EQ(std::string(rifle.GetMember("Single").GetMember("sound")[0].GetValue().CStr()),
            "\\data\\sound\\rifle4_shot.wss");
}

// The densest use: every line a class made by a macro, each call a dozen
// calls deep, its text about twelve times the line.
TEST_F(LargeInputs, ClassesMadeByMacrosAlone)
{
  Write("macros.hpp", ConfigMacros);
  std::string text = "#include \"macros.hpp\"\nclass CfgVehicles\n{\n\tclass CarBase {};\n";
  int classes = 0;
  for (uint32_t seed = 1; text.size() < 50000; classes++)
    text += "VEHICLE(car" + std::to_string(classes) + ", CarBase, VSoft, " + Number(seed, 200) + ")\n";
  text += "};\n";
  Write("config.cpp", text);
  ParamFile file;
  Read("config.cpp", text.size() + sizeof(ConfigMacros) - 1, file);
  if (HasFatalFailure()) return;
  EXPECT_EQ(file.GetMember("CfgVehicles")->GetEntryCount(), 1 + classes);
  EXPECT_EQ(std::string(file.GetMember("CfgVehicles").GetMember("car1234").GetMember("picture").GetValue().CStr()),
            "\\data\\ui\\pic_car1234.paa");
}
} // namespace
