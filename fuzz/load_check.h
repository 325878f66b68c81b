// The checks that the loader fuzzers and the loader regression test run on
// one input: foundation's readers of saved bytes (a parameter list with its
// output values, a typed value in its saved and its flat-buffer forms, a
// value list or index key, a strings list) load the input, and what loads
// must save and load again to the same bytes.
//
// An input is one or two option bytes (stream character set, value
// character set, descriptor, kind of list), then the saved bytes. A loader
// that refuses its bytes with error 1011 (the strings list, and a key given
// more values than it has: with their general exception) is a normal
// outcome. Any other exception, a second
// save that differs from the first, or a loaded object that holds more
// memory than kMemoryFactor times the input's size (plus kMemorySlack) is a
// failure, described in readable form: a saved length must never make a
// loader keep memory that the bytes do not account for. Crashes, leaks and
// single allocations beyond the fuzzer's malloc limit are left to the
// sanitizers and to libFuzzer.
//
// Header-only so that the fuzzers and the test binary share it. Thread-safety:
// each call uses its own objects; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"

namespace cvl::loadcheck {

/// What happened to one input.
enum class TOutcome {
  Loaded,   ///< loaded, and saved the same bytes after a second load
  Refused,  ///< refused as a bad saved form
  Failed    ///< anything else: see Detail
};

/// The outcome of one check and, for a failure, what went wrong.
struct TResult {
  TOutcome Outcome = TOutcome::Loaded;
  std::string Detail;
};

/// The memory a loaded object may hold: this many bytes per input byte (a
/// value list makes a value object for each one-byte null flag) ...
inline constexpr int64_t kMemoryFactor = 256;
/// ... and this many more.
inline constexpr int64_t kMemorySlack = 64 * 1024;

/// The character sets a stream is made with: ANSI, Unicode, and a
/// byte-only stream that carries no text.
inline int32_t StreamSet(uint8_t Option) {
  switch (Option & 3) {
    case 0:
      return kCharacterSetANSI;
    case 2:
      return -1;
    default:
      return kCharacterSetUnicode;
  }
}

inline int32_t ValueSet(uint8_t Option) {
  return (Option & 4) != 0 ? kCharacterSetANSI : kCharacterSetUnicode;
}

/// A stream holding Bytes, at position 0.
inline std::unique_ptr<TCVLMemoryStream> StreamOf(int32_t CharacterSet, std::string_view Bytes) {
  auto stream = std::make_unique<TCVLMemoryStream>(CharacterSet);
  if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  stream->SetPosition(0);
  return stream;
}

inline std::string Content(const TCVLMemoryStream& Stream) {
  const uint8_t* memory = Stream.GetMemory();
  if (memory == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(memory), static_cast<size_t>(Stream.GetSize()));
}

inline std::string Hex(std::string_view Bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : Bytes.substr(0, 256)) {
    out += kHex[(static_cast<uint8_t>(c) >> 4) & 0xF];
    out += kHex[static_cast<uint8_t>(c) & 0xF];
  }
  if (Bytes.size() > 256) out += "...";
  return out;
}

inline TResult Failure(std::string Detail) {
  return {TOutcome::Failed, std::move(Detail)};
}

/// The descriptors the value targets type their values with: every type
/// family, fixed and variable lengths, a scale and interval subtypes.
struct TDescriptor {
  int32_t DataType, SubType, Length, Scale;
};
inline constexpr TDescriptor kDescriptors[] = {
    {kTypeChar, kSubTypeNone, 0, 0},
    {kTypeChar, kSubTypeNone, 10, 0},
    {kTypeChar, kSubTypeFixed, 5, 0},
    {kTypeChar, kSubTypeGUID, 0, 0},
    {kTypeBytes, kSubTypeNone, 8, 0},
    {kTypeBytes, kSubTypeFixed, 4, 0},
    {kTypeBytes, kSubTypeGUID, 0, 0},
    {kTypeBlob, kSubTypeNone, 0, 0},
    {kTypeBlob, kSubTypeCLOB, 0, 0},
    {kTypeBoolean, 0, 0, 0},
    {kTypeSmallInt, 0, 0, 0},
    {kTypeInteger, 0, 0, 0},
    {kTypeBigInt, 0, 0, 0},
    {kTypeFloat, 0, 0, 0},
    {kTypeDecimal, 0, 0, 2},
    {kTypeDate, 0, 0, 0},
    {kTypeTime, 0, 0, 0},
    {kTypeTimeStamp, 0, 0, 0},
    {kTypeYearMonthInterval, 6, 0, 0},
    {kTypeDayTimeInterval, 248, 0, 0},
    {kTypeDayTimeInterval, 16, 0, 0},
    {kTypeUnknown, 0, 0, 0},
};
inline constexpr size_t kDescriptorCount = sizeof(kDescriptors) / sizeof(kDescriptors[0]);

inline std::unique_ptr<TCVLContainedValue> Typed(int32_t CharacterSet, size_t Index) {
  const TDescriptor& d = kDescriptors[Index % kDescriptorCount];
  auto value = std::make_unique<TCVLContainedValue>(CharacterSet);
  value->SetDataType(d.DataType);
  value->SetSubType(d.SubType);
  if (d.Length != 0) value->SetLength(d.Length);
  value->SetScale(d.Scale);
  return value;
}

/// An owning value list whose slot I is typed by descriptor Offset + I.
class TTypedList : public TCVLValues {
 public:
  TTypedList(int32_t CharacterSet, size_t Offset) : TCVLValues(CharacterSet), FOffset(Offset) {}
  std::unique_ptr<TCVLValue> CreateValueObject(int32_t Index) override {
    return Typed(GetCharacterSet(), FOffset + static_cast<size_t>(Index));
  }

 private:
  size_t FOffset;
};

/// An index key over the values of a row, in ascending order.
class TKey : public TCVLKeyValues {
 public:
  explicit TKey(int32_t CharacterSet) : TCVLKeyValues(CharacterSet) {}
  int32_t GetColumnCollation(int32_t) const override { return 0; }
  bool GetColumnDescending(int32_t) const override { return false; }
  int32_t GetRowID() const override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  int32_t FRowID = 0;
};

inline int64_t MemoryOf(const TCVLValues& List) {
  int64_t total = static_cast<int64_t>(List.GetCapacity()) * static_cast<int64_t>(sizeof(TCVLValue*));
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    const TCVLValue* value = List.GetItem(i);
    if (value == nullptr) continue;
    total += value->GetMemorySize();
    if (const auto* param = dynamic_cast<const TCVLParamValue*>(value))
      total += 2 * static_cast<int64_t>(param->GetName().capacity());
  }
  return total;
}

inline int64_t MemoryOf(const TCVLStringsList& List) {
  int64_t total = static_cast<int64_t>(List.GetCapacity()) * static_cast<int64_t>(sizeof(std::u16string));
  for (const std::u16string& entry : List.GetStrings()) total += 2 * static_cast<int64_t>(entry.capacity());
  return total;
}

/// Memory beyond what Input's size accounts for is a failure.
inline bool HoldsTooMuch(int64_t Memory, std::string_view Input, TResult& Result) {
  const int64_t allowed = kMemoryFactor * static_cast<int64_t>(Input.size()) + kMemorySlack;
  if (Memory <= allowed) return false;
  Result = Failure("the loaded object holds " + std::to_string(Memory) + " bytes for " +
                   std::to_string(Input.size()) + " bytes of input");
  return true;
}

/// The second save must give the first one's bytes.
inline TResult CompareSaves(const std::string& First, const std::string& Second) {
  if (First == Second) return {};
  return Failure("saved " + Hex(First) + ", after loading that saved " + Hex(Second));
}

/// Saves Loaded (passing SaveArgs after the stream), loads what it saved
/// into Again and saves Again: the two saves must give the same bytes.
template <typename TObject, typename... TSaveArgs>
TResult SaveLoadSave(TObject& Loaded, TObject& Again, int32_t StreamSet, TSaveArgs... SaveArgs) {
  TCVLMemoryStream first(StreamSet);
  Loaded.Save(first, SaveArgs...);
  auto reread = StreamOf(StreamSet, Content(first));
  Again.Load(*reread);
  TCVLMemoryStream second(StreamSet);
  Again.Save(second, SaveArgs...);
  return CompareSaves(Content(first), Content(second));
}

/// Runs Check; error 1011 is a refusal, and so is the general exception
/// whose message begins with GeneralRefusal (when that is not empty); any
/// other exception is a failure.
template <typename Check>
TResult Guarded(Check check, std::u16string_view GeneralRefusal) {
  try {
    return check();
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() == 1011) return {TOutcome::Refused, UTF16ToUTF8(e.GetMessage())};
    return Failure("error " + std::to_string(e.GetErrorCode()) + ": " + UTF16ToUTF8(e.GetMessage()));
  } catch (const EGeneralException& e) {
    const std::u16string& message = e.GetMessage();
    if (!GeneralRefusal.empty() && message.rfind(GeneralRefusal, 0) == 0)
      return {TOutcome::Refused, UTF16ToUTF8(message)};
    return Failure("general exception: " + UTF16ToUTF8(message));
  } catch (const std::exception& e) {
    return Failure(std::string("exception: ") + e.what());
  }
}

/// Option byte: bits 0-1 the stream's character set, bit 2 an ANSI list.
/// A parameter list with type information is loaded; the bytes left over are
/// loaded as the output values of the list's parameters.
inline TResult CheckParamLoad(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const std::string_view bytes = Input.substr(1);
  return Guarded(
      [&]() -> TResult {
        const int32_t streamSet = StreamSet(option);
        const int32_t listSet = ValueSet(option);
        TCVLParamValues list(listSet);
        auto stream = StreamOf(streamSet, bytes);
        list.Load(*stream);
        TResult result;
        if (HoldsTooMuch(MemoryOf(list), Input, result)) return result;
        if (stream->GetAvailable() > 0) {
          list.LoadOutputParams(*stream);
          if (HoldsTooMuch(MemoryOf(list), Input, result)) return result;
        }
        TCVLParamValues again(listSet);
        return SaveLoadSave(list, again, streamSet);
      },
      u"");
}

/// Option bytes: the descriptor's index; bits 0-1 the stream's character
/// set, bit 2 an ANSI value, bit 3 the framework's flat-buffer layout. The
/// bytes are loaded as the value's saved form and, separately, as its flat
/// field buffer.
inline TResult CheckValueLoad(std::string_view Input) {
  if (Input.size() < 2) return {TOutcome::Refused, "no option bytes"};
  const auto index = static_cast<uint8_t>(Input[0]);
  const auto option = static_cast<uint8_t>(Input[1]);
  const std::string_view bytes = Input.substr(2);
  const int32_t streamSet = StreamSet(option);
  const int32_t valueSet = ValueSet(option);
  const bool framework = (option & 8) != 0;
  TResult saved = Guarded(
      [&]() -> TResult {
        auto value = Typed(valueSet, index);
        auto stream = StreamOf(streamSet, bytes);
        value->Load(*stream);
        TResult result;
        if (HoldsTooMuch(value->GetMemorySize(), Input, result)) return result;
        auto again = Typed(valueSet, index);
        result = SaveLoadSave(*value, *again, streamSet);
        if (result.Outcome == TOutcome::Loaded && again->Compare(*value, 0, false, 0) != 0)
          result = Failure("the reloaded value compares unequal to the loaded one");
        return result;
      },
      u"");
  if (saved.Outcome == TOutcome::Failed) return saved;
  return Guarded(
      [&]() -> TResult {
        auto value = Typed(valueSet, index);
        value->LoadRaw(bytes.data(), static_cast<int32_t>(bytes.size()), framework);
        TResult result;
        if (HoldsTooMuch(value->GetMemorySize(), Input, result)) return result;
        // Room for any datum the value can hold after reading Input.
        const auto room = static_cast<int32_t>(2 * bytes.size() + 256);
        std::string first(static_cast<size_t>(room), '\0');
        std::string second(static_cast<size_t>(room), '\0');
        value->SaveRaw(first.data(), room, framework);
        auto again = Typed(valueSet, index);
        again->LoadRaw(first.data(), room, framework);
        again->SaveRaw(second.data(), room, framework);
        return CompareSaves(first, second);
      },
      u"");
}

/// Option bytes: bits 0-1 the stream's character set, bit 2 ANSI values,
/// bit 3 an index key over a row of eight values (else an owning list that
/// makes its values; a key refuses more saved values than it has with its
/// general exception); the descriptor of the first column.
inline TResult CheckValuesLoad(std::string_view Input) {
  if (Input.size() < 2) return {TOutcome::Refused, "no option bytes"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const auto offset = static_cast<uint8_t>(Input[1]);
  const std::string_view bytes = Input.substr(2);
  const int32_t streamSet = StreamSet(option);
  const int32_t valueSet = ValueSet(option);
  const bool key = (option & 8) != 0;
  return Guarded(
      [&]() -> TResult {
        constexpr int32_t kKeyColumns = 8;
        auto loadInto = [&](std::string_view Bytes, TTypedList& Row, std::unique_ptr<TKey>& Key) {
          auto stream = StreamOf(streamSet, Bytes);
          if (!key) {
            Row.Load(*stream);
            return;
          }
          for (int32_t i = 0; i < kKeyColumns; ++i)
            Row.Add(Typed(valueSet, offset + static_cast<size_t>(i)).release());
          Key = std::make_unique<TKey>(valueSet);
          Key->SetCapacity(kKeyColumns);
          Key->SetCount(kKeyColumns);
          Key->Assign(Row);
          Key->Load(*stream);
        };
        auto save = [&](const TTypedList& Row, const std::unique_ptr<TKey>& Key) {
          TCVLMemoryStream out(streamSet);
          if (Key)
            Key->Save(out);
          else
            Row.Save(out);
          return Content(out);
        };
        TTypedList row(valueSet, offset);
        std::unique_ptr<TKey> keyList;
        loadInto(bytes, row, keyList);
        TResult result;
        if (HoldsTooMuch(MemoryOf(row), Input, result)) return result;
        const std::string first = save(row, keyList);
        TTypedList rowAgain(valueSet, offset);
        std::unique_ptr<TKey> keyAgain;
        loadInto(first, rowAgain, keyAgain);
        return CompareSaves(first, save(rowAgain, keyAgain));
      },
      key ? u"The value list holds no value at position" : u"");
}

/// Option byte: bit 0 a Unicode stream (else ANSI). A strings list refuses
/// a bad stream with its general exception.
inline TResult CheckStringsListLoad(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const int32_t streamSet =
      (static_cast<uint8_t>(Input[0]) & 1) != 0 ? kCharacterSetUnicode : kCharacterSetANSI;
  const std::string_view bytes = Input.substr(1);
  return Guarded(
      [&]() -> TResult {
        TCVLStringsList list;
        auto stream = StreamOf(streamSet, bytes);
        list.Load(*stream);
        TResult result;
        if (HoldsTooMuch(MemoryOf(list), Input, result)) return result;
        TCVLStringsList again;
        return SaveLoadSave(list, again, streamSet);
      },
      u"Invalid strings list");
}

}  // namespace cvl::loadcheck
