// The preferences record files, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/preferences.h"
#include "foundation/cvlendian.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::test::ReadFile;
using uikit::test::TScratch;
using uikit::test::WriteFile;

// The length is passed explicitly, so the zero bytes that fill the record stay in the string and
// it can be compared with what ReadFile returns.
std::string Bytes(const std::array<uint8_t, TLocalPrefsRecord::kSize>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The defaults as the file holds them at the offsets that matter most.
void ExpectDefaultBytes(const std::string& file) {
  // This assertion leaves only this helper when it fails; it keeps the substr and LoadLE calls
  // below from reaching past the end of a short file.
  ASSERT_EQ(file.size(), 504u);
  // Texts are stored as one length byte followed by the characters: 0x11 is 17, the length of
  // "Unknown/Undefined", so 18 bytes are compared.
  EXPECT_EQ(file.substr(0, 18), std::string("\x11") + "Unknown/Undefined");
  EXPECT_EQ(file.substr(93, 8), std::string("\x07") + "Unknown");
  // The last of these six bytes is zero, so the string needs its explicit length; without it the
  // literal would end after five.
  EXPECT_EQ(file.substr(186, 6), std::string("\x01\x01\x01\x01\x01\x00", 6));
  EXPECT_EQ(file[209], '\x01');  // UseGoesBy
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 444), 765);
  EXPECT_EQ(LoadLE<float>(file.data() + 452), 100.0f);
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 488), 100);
  EXPECT_EQ(LoadLE<int16_t>(file.data() + 234), 8);
  EXPECT_EQ(file.substr(297, 33), std::string("\x20") + "C:\\QVD Backups\\2012 Data Backups");
  EXPECT_EQ(LoadLE<float>(file.data() + 500), 100.0f);
}

TEST(LocalPreferencesTest, AMissingOrShortFileIsReplacedByTheDefaults) {
  // Here -1 means that no file is written at all, 0 is an empty file, and 503 is one byte short of
  // a full record.
  for (const int32_t size : {-1, 0, 503}) {
    SCOPED_TRACE(size);
    TScratch scratch;
    TLocalPreferences prefs(scratch.Path());
    if (size >= 0) WriteFile(prefs.FileName(), std::string(static_cast<size_t>(size), 'x'));
    // A value that differs from the default shows that the read also resets the record in memory,
    // not just the file.
    prefs.LocalPrefsRec.GenderDefault = u"stale";
    prefs.ReadLocalPrefs();
    ExpectDefaultBytes(ReadFile(prefs.FileName()));
    EXPECT_EQ(prefs.LocalPrefsRec.GenderDefault, u"Unknown");
    EXPECT_EQ(prefs.LocalPrefsRec.fpFirstName, tfpFirstNameOption::UseGoesBy);
    EXPECT_EQ(prefs.LocalPrefsRec.PNScale, 100);
  }
}

TEST(LocalPreferencesTest, TheFirstRecordOfALongerFileIsReadAndSavingWritesOneRecord) {
  TScratch scratch;
  TLocalPreferences prefs(scratch.Path());
  std::string file = Bytes(TLocalPrefsRecord().Encode()) + std::string(96, 'z');
  // Only seven bytes are replaced, while the default "Unknown" takes eight with its length byte.
  // The final "n" therefore stays at offset 100, behind the new text, and the save below must keep
  // it. The literal is split because F is a hex digit and would otherwise be read as part of the
  // escape.
  file.replace(93, 7,
               "\x06"
               "Female");
  WriteFile(prefs.FileName(), file);
  prefs.ReadLocalPrefs();
  EXPECT_EQ(prefs.LocalPrefsRec.GenderDefault, u"Female");
  prefs.SaveLocalPrefs();
  EXPECT_EQ(ReadFile(prefs.FileName()), file.substr(0, 504));
}

// Bytes no field explains, over-long texts and ordinals out of range survive
// a read and a save; a changed field rewrites its own bytes only.
TEST(LocalPreferencesTest, RawBytesAreWrittenBackUnchanged) {
  TScratch scratch;
  TLocalPreferences prefs(scratch.Path());
  std::string file(504, '\0');
  // The factor 37 is odd, so any 256 bytes in a row hold every byte value once. A byte that is
  // lost, shifted or normalised by the save then shows up in the comparison.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  file[0] = static_cast<char>(200);   // a length beyond String30
  file[201] = static_cast<char>(7);   // tFormalityOption out of range
  file[204] = static_cast<char>(1);   // Informal
  file[233] = static_cast<char>(99);  // tStartUpFunction out of range
  file[186] = static_cast<char>(2);   // a Boolean of another byte than 1
  WriteFile(prefs.FileName(), file);

  prefs.ReadLocalPrefs();
  const TLocalPrefsRecord& rec = prefs.LocalPrefsRec;
  EXPECT_EQ(rec.MemStatDefault.size(), 30u);
  // The cast through uint8_t keeps a byte above 0x7F from being sign-extended where char is
  // signed.
  EXPECT_EQ(rec.MemStatDefault[0], static_cast<char16_t>(static_cast<uint8_t>(file[1])));
  EXPECT_EQ(rec.nfLabels, tFormalityOption::Formal);
  EXPECT_EQ(rec.nfNameAddPhone, tFormalityOption::Informal);
  EXPECT_EQ(rec.StartUpFunction, tStartUpFunction::suNone);
  EXPECT_TRUE(rec.MemberHouseholdDefault);
  EXPECT_EQ(rec.LineShade, LoadLE<int16_t>(file.data() + 234));
  prefs.SaveLocalPrefs();
  EXPECT_EQ(ReadFile(prefs.FileName()), file);

  prefs.LocalPrefsRec.GenderDefault = u"Female";
  prefs.LocalPrefsRec.EMDHeight = 800;
  prefs.SaveLocalPrefs();
  std::string expected = file;
  // A changed text rewrites its whole field: one length byte, six characters and 24 zeros make 31
  // bytes, so nothing of the old text remains behind it.
  expected.replace(93, 31,
                   std::string("\x06"
                               "Female") +
                       std::string(24, '\0'));
  StoreLE<int32_t>(expected.data() + 444, 800);
  EXPECT_EQ(ReadFile(prefs.FileName()), expected);
}

TEST(LocalPreferencesTest, TextsAreStoredAsLatin1CutToTheirField) {
  TLocalPrefsRecord rec;
  // U+00E9 fits in one Latin-1 byte, 0xE9, but U+20AC has none and becomes a question mark. The
  // stored length is therefore 9, and decoding cannot bring the euro sign back.
  rec.GenderDefault = u"F\u00e9minin \u20ac";
  rec.DefaultMergePath = std::u16string(70, u'p');
  const auto bytes = rec.Encode();
  EXPECT_EQ(Bytes(bytes).substr(93, 10), std::string("\x09"
                                                     "F\xe9minin ?"));
  const TLocalPrefsRecord back = TLocalPrefsRecord::Decode(bytes);
  EXPECT_EQ(back.GenderDefault, u"F\u00e9minin ?");
  EXPECT_EQ(back.DefaultMergePath, std::u16string(60, u'p'));
  EXPECT_EQ(back.AutoBackupPath, rec.AutoBackupPath);  // the next field is untouched
}

TEST(RecordFilesTest, EnvelopeAndLabelPrinterRecordsKeepTheirLayout) {
  TScratch scratch;
  tEnvDef env(scratch.Path());
  env.ReadEnvDef();
  EXPECT_EQ(env.EnvDefRec.PrinterName, u"");
  EXPECT_FALSE(fs::exists(env.FileName()));  // reading falls back without writing
  env.EnvDefRec.PrinterName = u"Envelope printer";
  env.EnvDefRec.FeedPosition = 2;
  env.EnvDefRec.DeliveryLeft = 1.5;
  env.EnvDefRec.ReturnAddFont = {u"Serif", 11, fsBold | fsUnderline};
  env.SaveEnvDef();
  const std::string envBytes = ReadFile(scratch.Path() / kEnvDefFileName);
  ASSERT_EQ(envBytes.size(), 456u);
  EXPECT_EQ(envBytes.substr(0, 17),
            "\x10"
            "Envelope printer");
  EXPECT_EQ(envBytes[256], '\x02');
  EXPECT_EQ(LoadLE<double>(envBytes.data() + 396), 1.5);
  EXPECT_EQ(envBytes.substr(336, 6),
            "\x05"
            "Serif");
  // Within a font the name starts at 0, the size is at 44 and the style byte at 48. The style 5 is
  // bold (1) plus underline (4).
  EXPECT_EQ(LoadLE<int32_t>(envBytes.data() + 336 + 44), 11);
  EXPECT_EQ(envBytes[336 + 48], '\x05');
  // A second object has to take its values from the saved file, so this checks decoding as well as
  // encoding.
  tEnvDef again(scratch.Path());
  again.ReadEnvDef();
  EXPECT_EQ(again.EnvDefRec.ReturnAddFont, env.EnvDefRec.ReturnAddFont);
  EXPECT_EQ(again.EnvDefRec.DeliveryLeft, 1.5);

  tDymoInfo dymo(scratch.Path());
  dymo.ReadDymoInfo();
  dymo.DymoRec.ntFont.Name = u"Sans";
  dymo.DymoRec.slLabelSource = -3;
  dymo.DymoRec.ntVaryFontSize = true;
  dymo.SaveDymoInfo();
  const std::string dymoBytes = ReadFile(scratch.Path() / kDymoInfoFileName);
  ASSERT_EQ(dymoBytes.size(), 120u);
  EXPECT_EQ(dymoBytes.substr(56, 5),
            "\x04"
            "Sans");
  EXPECT_EQ(LoadLE<int16_t>(dymoBytes.data() + 118), -3);
  EXPECT_EQ(dymoBytes[52], '\x01');
}

TEST(RecordFilesTest, OutOfRangeOrdinalsAndStyleBitsReadAsDefaultsAndAreKept) {
  std::array<uint8_t, TEnvDefRec::kSize> bytes{};
  bytes[256] = 3;     // FeedPosition has three values
  bytes[257] = 1;     // EnvOrientation: in range
  bytes[284] = 90;    // a font name longer than 40
  bytes[332] = 0xF3;  // style bits beyond the set
  const TEnvDefRec rec = TEnvDefRec::Decode(bytes);
  EXPECT_EQ(rec.FeedPosition, 0);
  EXPECT_EQ(rec.EnvOrientation, 1);
  EXPECT_EQ(rec.ReturnNameFont.Name.size(), 40u);
  EXPECT_EQ(rec.ReturnNameFont.Style, fsBold | fsItalic);
  std::array<uint8_t, TEnvDefRec::kSize> written = bytes;
  // EncodeInto works over the bytes already in the buffer. FeedPosition decoded as 0 from a stored
  // 3, and since it was not changed, the 3 must stay.
  rec.EncodeInto(written);
  EXPECT_EQ(written, bytes);
  TEnvDefRec changed = rec;
  changed.ReturnNameFont.Style = fsItalic;
  changed.EncodeInto(written);
  // Only the known style bits follow the change: 0xF3 loses bold (1) and keeps italic (2), while
  // the high bits 0xF0 stay as they were, giving 0xF2.
  EXPECT_EQ(written[332], 0xF2);
}

}  // namespace
}  // namespace cvl::app
