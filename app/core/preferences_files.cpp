// The record files: read whole, written whole through a temporary file.
#include <fstream>
#include <system_error>
#include <utility>

#include "app/core/appfolders.h"
#include "app/core/preferences.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace fs = std::filesystem;

namespace {

// The first record of File into Bytes; false when the file cannot be opened
// or read or is shorter than one record.
template <size_t N>
bool ReadRecordFile(const fs::path& file, std::array<uint8_t, N>& bytes) {
  // Reads into a local array first, so bytes keeps its old content on every false return. Anything
  // after the first N bytes is ignored.
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::array<uint8_t, N> read{};
  in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(N));
  if (in.gcount() != static_cast<std::streamsize>(N)) return false;
  bytes = read;
  return true;
}

template <size_t N>
void WriteRecordFile(const fs::path& file, const std::array<uint8_t, N>& bytes) {
  // The new content goes into a ".part" file beside the target and takes the target's name only
  // when complete, so a failed write leaves the old file as it was.
  fs::path part = file;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(N));
    // Closing flushes the buffer, so a full disk shows in the stream's state here, before the
    // rename.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(part, ignored);
      throw EAppFileError(u"Cannot write the file \"" + UTF8ToUTF16(file.string()) + u"\".");
    }
  }
  std::error_code error;
  fs::rename(part, file, error);
  if (error) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw EAppFileError(u"Cannot write the file \"" + UTF8ToUTF16(file.string()) + u"\": " +
                        UTF8ToUTF16(error.message()));
  }
}

}  // namespace

// ---- Local preferences -------------------------------------------------------------

TLocalPreferences::TLocalPreferences(fs::path folder) : FFolder(std::move(folder)) {}

void TLocalPreferences::ReadLocalPrefs() {
  // A missing or short file is replaced by one holding the defaults, then read again; a second
  // failure throws.
  if (!ReadRecordFile(FileName(), FBytes)) {
    SetDefaultLocalPrefs();
    if (!ReadRecordFile(FileName(), FBytes))
      throw EAppFileError(u"Cannot read the preferences file \"" + UTF8ToUTF16(FileName().string()) + u"\".");
  }
  LocalPrefsRec = TLocalPrefsRecord::Decode(FBytes);
}

void TLocalPreferences::SaveLocalPrefs() {
  // EncodeInto compares the record with what FBytes decodes to, so FBytes must still hold the
  // bytes last read or saved.
  LocalPrefsRec.EncodeInto(FBytes);
  WriteRecordFile(FileName(), FBytes);
}

void TLocalPreferences::SetDefaultLocalPrefs() {
  LocalPrefsRec = TLocalPrefsRecord();
  // Builds FBytes from zero, so nothing of an earlier file survives in bytes that no field uses.
  FBytes = LocalPrefsRec.Encode();
  SaveLocalPrefs();
}

// ---- Envelope definition ---------------------------------------------------------------

tEnvDef::tEnvDef(fs::path folder) : FFolder(std::move(folder)) {}

void tEnvDef::ReadEnvDef() {
  // A missing or short file counts as a record of zero bytes: texts decode as empty, flags as
  // false. Nothing is written until SaveEnvDef.
  if (!ReadRecordFile(FileName(), FBytes)) FBytes = {};
  EnvDefRec = TEnvDefRec::Decode(FBytes);
}

void tEnvDef::SaveEnvDef() {
  EnvDefRec.EncodeInto(FBytes);
  WriteRecordFile(FileName(), FBytes);
}

// ---- Label-printer information -----------------------------------------------------------

tDymoInfo::tDymoInfo(fs::path folder) : FFolder(std::move(folder)) {}

void tDymoInfo::ReadDymoInfo() {
  // As in ReadEnvDef, an unreadable file gives the all-zero record instead of an error.
  if (!ReadRecordFile(FileName(), FBytes)) FBytes = {};
  DymoRec = tDymoRec::Decode(FBytes);
}

void tDymoInfo::SaveDymoInfo() {
  DymoRec.EncodeInto(FBytes);
  WriteRecordFile(FileName(), FBytes);
}

}  // namespace cvl::app
