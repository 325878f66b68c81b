// The preferences record files: the local preferences record (504 bytes,
// "QVD Local Preferences FMX.JTW"), the envelope definition (456 bytes) and
// the label-printer information (120 bytes), each a raw record written and
// read whole, every file in the application folder.
//
// A record keeps the bytes it was read from. Its fields are decoded from
// them on reading: a text whose length byte exceeds its field's size is cut
// to the size, an enumeration ordinal out of range reads as the field's
// default, a Boolean is true for any byte but 0. Writing puts back only the
// fields whose value was changed; every other byte (padding, the unused
// bytes after a text, a clamped length, an ordinal out of range) is written
// as it was read.
//
// Texts are stored in an 8-bit code page (Latin-1 here): a character above
// U+00FF is stored as "?".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace cvl::app {

// ---- Enumerations (ordinal 0 first) ---------------------------------------------

enum class tFormalityOption : uint8_t { Formal = 0, Informal = 1 };
enum class tfpFirstNameOption : uint8_t {
  UseFirstName = 0,
  UseGoesBy = 1,
  UseFirstNameFirst = 2,
  UseGoesByFirst = 3
};
enum class tConEntryColor : uint8_t {
  cecGreen = 0,
  cecCream = 1,
  cecYellow = 2,
  cecWhite = 3,
  cecSilver = 4,
  cecDarkGray = 5,
  cecNone = 6
};
enum class tHelpFileType : uint8_t { XPVistaHelp = 0, Win32Help = 1 };
enum class tSpeedButtonState : uint8_t { ShowButtons = 0, ShowOutlookBar = 1, HideAll = 2 };
enum class tStartUpFunction : uint8_t {
  suNone = 0,
  suAddNames = 1,
  suPrintNames = 2,
  suContribEntry = 3,
  suContribStatements = 4,
  suAttEntry = 5,
  suInterestFile = 6,
  suClerk = 7,
  suArchive = 8,
  suQLAddNames = 9,
  suLearning = 10,
  suEvents = 11,
  suOfficeTerms = 12,
  suWorship = 13,
  suDateFlags = 14,
  suSnapShot = 15,
  suPrayerList = 16,
  suVisitation = 17
};
enum class tEMailType : uint8_t { ToOutlook = 0, ToCBWithComma = 1, ToCBWithSemiColon = 2 };
enum class tConAccDropDown : uint8_t { AllowEdit = 0, ListOnly = 1 };
enum class tNonConUserWarning : uint8_t { GiveWarning = 0, HideWarning = 1 };
enum class tFamilyNameHistoryList : uint8_t { UseHistoryList = 0, NoHistoryList = 1 };

// ---- The local preferences record ----------------------------------------------

/// The local preferences, at their defaults when default-constructed.
struct TLocalPrefsRecord {
  static constexpr size_t kSize = 504;

  std::u16string MemStatDefault = u"Unknown/Undefined";
  std::u16string SSDefault = u"Unknown/Undefined";
  std::u16string MarStatDefault = u"Unknown/Undefined";
  std::u16string GenderDefault = u"Unknown";
  std::u16string User4Default = u"Unknown/Undefined";
  std::u16string AffiliationDefault = u"Unknown/Undefined";
  bool MemberHouseholdDefault = true;
  bool IncFamInDirDefault = true;
  bool FrontDeskDefault = true;
  bool IncIndInDirDefault = true;
  bool GetsNewsDefaultH = true;
  bool GetsNewsDefaultW = false;
  bool GetsNewsDefaultSA = true;
  bool GetsNewsDefaultSP = true;
  bool GetsNewsDefaultMC = false;
  bool GetsNewsDefaultAC = true;
  bool GetsNewsDefaultOD = false;
  bool GetsNewsDefaultP = true;
  bool RegAttDefault = true;
  bool nfMiddle = false;
  bool nfSuffix = false;
  tFormalityOption nfLabels = tFormalityOption::Formal;
  tFormalityOption nfPostcards = tFormalityOption::Formal;
  tFormalityOption nfEnvelopes = tFormalityOption::Formal;
  tFormalityOption nfNameAddPhone = tFormalityOption::Informal;
  tFormalityOption nfOffices = tFormalityOption::Informal;
  tFormalityOption nfVisits = tFormalityOption::Informal;
  tFormalityOption nfContrib = tFormalityOption::Formal;
  tFormalityOption nfFamilyVisits = tFormalityOption::Informal;
  tfpFirstNameOption fpFirstName = tfpFirstNameOption::UseGoesBy;
  double LabelLeftOffset = 0.0;
  double LabelTopOffset = 0.0;
  tFormalityOption nfNameOnly = tFormalityOption::Informal;
  tFormalityOption nfOtherForms = tFormalityOption::Informal;
  tConEntryColor ConEntryColor = tConEntryColor::cecGreen;
  tHelpFileType HelpFileType = tHelpFileType::XPVistaHelp;
  tSpeedButtonState SpeedButtonState = tSpeedButtonState::ShowOutlookBar;
  tStartUpFunction StartUpFunction = tStartUpFunction::suNone;
  int16_t LineShade = 8;
  std::u16string DefaultMergePath = u"C:\\";
  std::u16string AutoBackupPath = u"C:\\QVD Backups\\2012 Data Backups";
  std::u16string UserBackupPath = u"C:\\";
  int16_t FirstDateToQuery = 0;
  int16_t BirthFlagEnd = 0;
  int16_t AnnivFlagEnd = 0;
  int16_t BaptismFlagEnd = 0;
  int16_t JoiningFlagEnd = 0;
  int16_t UD1FlagEnd = 0;
  int16_t UD2FlagEnd = 0;
  int16_t UD3FlagEnd = 0;
  int16_t UD4FlagEnd = 0;
  tEMailType EMailType = tEMailType::ToOutlook;
  tConAccDropDown ConAccDropDown = tConAccDropDown::AllowEdit;
  tNonConUserWarning NonConUserWarning = tNonConUserWarning::GiveWarning;
  tFamilyNameHistoryList FamilyNameHistoryList = tFamilyNameHistoryList::UseHistoryList;
  int32_t EMDHeight = 765;
  int32_t EMDWidth = 1008;
  float EMDScale = 100.0f;
  int32_t IntHeight = 676;
  int32_t IntWidth = 966;
  float IntScale = 100.0f;
  int32_t ConHeight = 629;
  int32_t ConWidth = 935;
  float ConScale = 100.0f;
  int32_t PNHeight = 750;
  int32_t PNWidth = 1000;
  int32_t PNScale = 100;
  int32_t CLHeight = 750;
  int32_t CLWidth = 1000;
  float CLScale = 100.0f;

  /// The fields of Bytes (see above).
  static TLocalPrefsRecord Decode(const std::array<uint8_t, kSize>& bytes);
  /// Writes into Bytes, which Decode read this record from, the fields whose
  /// value differs from what Bytes hold.
  void EncodeInto(std::array<uint8_t, kSize>& bytes) const;
  /// The record's bytes laid over zeros.
  std::array<uint8_t, kSize> Encode() const;
};

// ---- The two further records ---------------------------------------------------

/// The style of a font, a set of bits.
using TQVDFontStyles = uint8_t;
inline constexpr TQVDFontStyles fsBold = 1;
inline constexpr TQVDFontStyles fsItalic = 2;
inline constexpr TQVDFontStyles fsUnderline = 4;
inline constexpr TQVDFontStyles fsStrikeOut = 8;

/// A font as the records keep it (52 bytes).
struct tQVDFont {
  std::u16string Name;
  int32_t Size = 0;
  TQVDFontStyles Style = 0;
  bool operator==(const tQVDFont&) const = default;
};

/// The envelope definition (456 bytes). The two unnamed enumerations keep
/// their ordinal (0 to 2 and 0 to 1). Defaults: empty and zero.
struct TEnvDefRec {
  static constexpr size_t kSize = 456;

  std::u16string PrinterName;
  uint8_t FeedPosition = 0;
  uint8_t EnvOrientation = 0;
  bool PrintRetAdd = false;
  int32_t PrinterTray = 0;
  bool PrintBarCode = false;
  double ReturnTop = 0.0;
  double ReturnLeft = 0.0;
  tQVDFont ReturnNameFont;
  tQVDFont ReturnAddFont;
  double DeliveryTop = 0.0;
  double DeliveryLeft = 0.0;
  tQVDFont DeliveryFont;

  static TEnvDefRec Decode(const std::array<uint8_t, kSize>& bytes);
  void EncodeInto(std::array<uint8_t, kSize>& bytes) const;
};

/// The label-printer information (120 bytes). Defaults: empty and zero.
struct tDymoRec {
  static constexpr size_t kSize = 120;

  std::u16string DymoPrinterName;
  int16_t ntNameToPrint = 0;
  bool ntUseTitle = false;
  bool ntPrintBorder = false;
  int16_t ntLabelSize = 0;
  int16_t ntLabelSource = 0;
  int16_t ntGeneralUse = 0;
  bool ntVaryFontSize = false;
  tQVDFont ntFont;
  int16_t bcLabelSize = 0;
  int16_t bcLabelSource = 0;
  int16_t alLabelSize = 0;
  int16_t alLabelSource = 0;
  int16_t slLabelSize = 0;
  int16_t slLabelSource = 0;

  static tDymoRec Decode(const std::array<uint8_t, kSize>& bytes);
  void EncodeInto(std::array<uint8_t, kSize>& bytes) const;
};

// ---- The files -------------------------------------------------------------------

inline constexpr char kLocalPrefsFileName[] = "QVD Local Preferences FMX.JTW";
inline constexpr char kEnvDefFileName[] = "QVDEnvelopeDefinition.JTW";
inline constexpr char kDymoInfoFileName[] = "QVDDymoPrinterInfo.JTW";

/// The local preferences and their file in the application folder.
class TLocalPreferences {
 public:
  explicit TLocalPreferences(std::filesystem::path folder);

  TLocalPrefsRecord LocalPrefsRec;

  /// Reads the record. A missing file or one shorter than the record is
  /// replaced by the defaults (SetDefaultLocalPrefs), then read again; an
  /// error of that second reading propagates (EAppFileError). Only the first
  /// record of a longer file is read.
  void ReadLocalPrefs();
  /// Writes the record (creating or replacing the file, exactly one record
  /// long). EAppFileError when it cannot be written.
  void SaveLocalPrefs();
  /// Sets every field to its default, then SaveLocalPrefs.
  void SetDefaultLocalPrefs();

  std::filesystem::path FileName() const { return FFolder / kLocalPrefsFileName; }

 private:
  std::filesystem::path FFolder;
  std::array<uint8_t, TLocalPrefsRecord::kSize> FBytes{};
};

/// The envelope definition and its file in the application folder.
class tEnvDef {
 public:
  explicit tEnvDef(std::filesystem::path folder);
  TEnvDefRec EnvDefRec;
  /// Reads the record; the defaults when the file is missing or short.
  void ReadEnvDef();
  /// Writes the record. EAppFileError when it cannot be written.
  void SaveEnvDef();
  std::filesystem::path FileName() const { return FFolder / kEnvDefFileName; }

 private:
  std::filesystem::path FFolder;
  std::array<uint8_t, TEnvDefRec::kSize> FBytes{};
};

/// The label-printer information and its file in the application folder.
class tDymoInfo {
 public:
  explicit tDymoInfo(std::filesystem::path folder);
  tDymoRec DymoRec;
  /// Reads the record; the defaults when the file is missing or short.
  void ReadDymoInfo();
  /// Writes the record. EAppFileError when it cannot be written.
  void SaveDymoInfo();
  std::filesystem::path FileName() const { return FFolder / kDymoInfoFileName; }

 private:
  std::filesystem::path FFolder;
  std::array<uint8_t, tDymoRec::kSize> FBytes{};
};

}  // namespace cvl::app
