// The calls into a module library: texts in the configuration's width, the
// two-call protocol with every reported size checked, parameter streams
// read back with bounds checks, and the library's error text.
#include <algorithm>

#include "config/cvlmoduleapi.h"
#include "config/cvlmodules.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"

namespace cvl {

namespace {

using E = TCVLModuleEntry;

/// An ANSI module: 8-bit text.
struct TAnsi {
  using Ch = char;
  // Picks the 8-bit one of a pair of function types; TWide::Fn picks the other. One generic body
  // can so name both types and get the one that fits its width.
  template <typename A, typename W>
  using Fn = A;
  // CodePage 0 is the default for names; texts that have a collation pass the code page of its
  // locale.
  static std::string Encode(const std::u16string& Value, int32_t CodePage = 0) {
    return Environment().MapStringToAnsi(Value, CodePage);
  }
  // Length counts bytes, not characters, and the text need not end in a zero.
  static std::u16string Decode(const Ch* Text, int32_t Length, int32_t CodePage = 0) {
    return Environment().MapStringToUnicode(std::string_view(Text, static_cast<size_t>(Length)), CodePage);
  }
};

/// A Unicode module: UTF-16 code units.
struct TWide {
  using Ch = CVLWideChar;
  // The UTF-16 counterpart of TAnsi::Fn: of each pair the second type is taken.
  template <typename A, typename W>
  using Fn = W;
  // Copied unit by unit with no conversion, so the code page is ignored. The parameter exists only
  // to give both widths the same signature.
  static std::basic_string<Ch> Encode(const std::u16string& Value, int32_t /*CodePage*/ = 0) {
    return std::basic_string<Ch>(Value.begin(), Value.end());
  }
  static std::u16string Decode(const Ch* Text, int32_t Length, int32_t /*CodePage*/ = 0) {
    return std::u16string(Text, Text + Length);
  }
};

/// Runs Body with the width of the module's configuration.
template <typename Body>
void InWidth(const TCVLModule& Module, Body body) {
  // Body is a generic lambda compiled once for each width. The tag object carries no data: only
  // its type counts, which the bodies recover with decltype. Since nothing is returned, bodies
  // leave their results in captured variables.
  if (Module.GetUnicode())
    body(TWide{});
  else
    body(TAnsi{});
}

template <typename F>
F EntryAs(TCVLModule& Module, TCVLModuleEntry Entry) {
  // The cast is unchecked: F must be the function type that belongs to Entry in this width. An
  // entry point that was not resolved raises the call error here, before any call is made.
  return reinterpret_cast<F>(Module.RequireEntryPoint(Entry));
}

/// The second call reported more than the buffer it was given.
[[noreturn]] void Overrun(const TCVLModule& Module, int32_t Reported, int32_t Size) {
  // For example, a first call that asks for 10 and a second that reports 12 give "The module
  // reported a size of 12 for a buffer of 10".
  const std::u16string text = FormatString(u"The module reported a size of %s for a buffer of %s",
                                           {IntToString(Reported), IntToString(Size)});
  Module.ModuleExecutionError(text);
  throw ECVLException(202, text);  // a descendant's raiser returned
}

/// The two-call protocol for a text: Call(buffer, &length) is made with a
/// null buffer, then with a buffer of the size asked for. Size 0 or less is
/// the empty text. A False result: OnFalse (which raises, except for
/// handle 0, when the text is empty).
template <typename Ch, typename Call, typename OnFalse>
std::basic_string<Ch> FetchText(const TCVLModule& Module, Call call, OnFalse onFalse) {
  int32_t length = 0;
  // First call: the null buffer asks for the length only. It is counted in units of Ch, so bytes
  // for ANSI and UTF-16 units for Unicode.
  if (call(static_cast<Ch*>(nullptr), &length) == 0) {
    onFalse();
    return {};
  }
  // Tested before the cast to size_t below, where a negative length would become an enormous size.
  if (length <= 0) return {};
  std::basic_string<Ch> buffer(static_cast<size_t>(length), Ch(0));
  // A separate variable, because the call overwrites it: length must keep the size of the buffer
  // for the comparison that follows.
  int32_t given = length;
  if (call(buffer.data(), &given) == 0) {
    onFalse();
    return {};
  }
  if (given > length) Overrun(Module, given, length);
  return buffer;
}

/// A text by the two-call protocol, in the module's width, decoded.
template <typename W, typename Call>
std::u16string FetchModuleText(TCVLModule& Module, uintptr_t Handle, Call call) {
  // A failing call is answered with the library's own error text. GetErrorMsg returns only for
  // handle 0, and the result is then the empty text.
  auto text = FetchText<typename W::Ch>(Module, call, [&] { Module.GetErrorMsg(Handle); });
  return W::Decode(text.data(), static_cast<int32_t>(text.size()));
}

/// A stream by the two-call protocol into the module's parameter stream;
/// false when the size was 0 or less (nothing fetched).
template <typename Call>
bool FetchStream(TCVLModule& Module, uintptr_t Handle, Call call) {
  // The module has a single parameter stream, used for input and output alike. What WriteParams
  // left in it is overwritten here, so this may start only when the call that read the input has
  // returned.
  TCVLMemoryStream& stream = Module.GetParamsStream();
  int32_t size = 0;
  if (call(nullptr, &size) == 0) {
    Module.GetErrorMsg(Handle);
    return false;
  }
  if (size <= 0) return false;
  // Sized before GetMemory is asked for, since the library writes straight into that memory and
  // resizing may move it.
  stream.SetSize(size);
  stream.SetPosition(0);
  // Tells the library how much room there is and receives what it reports; size keeps the real
  // limit.
  int32_t given = size;
  if (call(stream.GetMemory(), &given) == 0) {
    Module.GetErrorMsg(Handle);
    return false;
  }
  if (given > size) Overrun(Module, given, size);
  // Rewound, so that the reader starts at the first byte.
  stream.SetPosition(0);
  return true;
}

/// Reads what the library wrote into Params. The stream is read into a
/// copy first and must be used up exactly and give the same bytes when the
/// copy is written again (the stream's readers give 0 for what is missing):
/// a stream cut short, too long or inconsistent is the execution error and
/// leaves Params as they were.
template <typename Load, typename Save>
void ReadParams(TCVLModule& Module, TCVLParamValues& Params, bool Output, Load load, Save save) {
  TCVLMemoryStream& stream = Module.GetParamsStream();
  // The size FetchStream gave the stream, which is the amount the library announced in its first
  // call.
  const int32_t size = static_cast<int32_t>(stream.GetSize());
  bool valid = false;
  std::u16string detail;
  try {
    TCVLParamValues copy(Params.GetCharacterSet());
    // The output form is loaded over parameters that already exist, so the copy first receives
    // those of Params through a save and a load. The full form brings its own and starts from an
    // empty copy.
    if (Output) {
      TCVLMemoryStream descriptors(stream.GetCharacterSet());
      Params.Save(descriptors);
      descriptors.SetPosition(0);
      copy.Load(descriptors);
    }
    load(copy, stream);
    TCVLMemoryStream again(stream.GetCharacterSet());
    save(copy, again);
    // Three tests: all bytes were used, the copy writes the same number of bytes, and they are the
    // same bytes. In a stream of 40 bytes of which loading uses 30, the position fails the first.
    // In one cut to 6 bytes whose contents need 8, the rewritten copy has 8 and fails the second.
    // The sizes are compared before std::equal, which therefore never reads beyond either stream.
    valid = stream.GetPosition() == size && again.GetSize() == size &&
            std::equal(again.GetMemory(), again.GetMemory() + size, stream.GetMemory());
  } catch (const Exception& error) {
    // Kept for the message and not passed on: a reader's complaint about bad data is to appear as
    // an error of the module.
    detail = u": " + error.GetMessage();
  }
  // Raised outside the try block, as its own handler would otherwise catch the error.
  if (!valid) Module.ModuleExecutionError(u"The parameter data returned is invalid" + detail);
  // The first change to Params. The same bytes have just been loaded and found consistent, so they
  // are now read again into the real object.
  stream.SetPosition(0);
  load(Params, stream);
}

/// The output form (OUT, IN OUT and RESULT values) into Params.
void ReadOutputParams(TCVLModule& Module, TCVLParamValues& Params) {
  ReadParams(
      Module, Params, true, [](TCVLParamValues& To, TCVLMemoryStream& From) { To.LoadOutputParams(From); },
      [](const TCVLParamValues& From, TCVLMemoryStream& To) { From.SaveOutputParams(To); });
}

/// The full form into Params, replacing them.
void ReadFullParams(TCVLModule& Module, TCVLParamValues& Params) {
  ReadParams(
      Module, Params, false, [](TCVLParamValues& To, TCVLMemoryStream& From) { To.Load(From); },
      [](const TCVLParamValues& From, TCVLMemoryStream& To) { From.Save(To); });
}

/// The full form of ParamValues in the parameter stream; its data and size
/// (null and 0 when empty).
void* WriteParams(TCVLModule& Module, TCVLParamValues& ParamValues, int32_t& Size) {
  TCVLMemoryStream& stream = Module.GetParamsStream();
  // Emptied first, so that nothing of an earlier, longer stream remains behind the new data.
  stream.SetSize(0);
  stream.SetPosition(0);
  ParamValues.Save(stream);
  Size = static_cast<int32_t>(stream.GetSize());
  // The pointer leads into the module's parameter stream and holds only until that stream is next
  // written or resized.
  return Size > 0 ? stream.GetMemory() : nullptr;
}

}  // namespace

void TCVLModule::GetErrorMsg(uintptr_t ModuleHandle) {
  // Without a handle there is nothing to ask the library about, so the failed call passes
  // silently. Callers must therefore be able to continue after this returns.
  if (ModuleHandle == 0) return;
  std::u16string text;
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto errorMsg =
        EntryAs<typename Tr::template Fn<TCVLModuleErrorMsgA, TCVLModuleErrorMsgW>>(*this, E::ErrorMsg);
    // A failure of the error call itself raises the call error. Asking GetErrorMsg for the reason,
    // as other calls do, would come back here without end.
    auto raw = FetchText<typename Tr::Ch>(
        *this, [&](auto* Buffer, int32_t* Length) { return errorMsg(ModuleHandle, Buffer, Length); },
        [&] { ModuleCallError(ModuleEntryName(E::ErrorMsg)); });
    text = Tr::Decode(raw.data(), static_cast<int32_t>(raw.size()));
  });
  // Raised even when the library gave no text: the call has failed all the same.
  ModuleExecutionError(text);
}

// Parameters go in as one stream in the full form, and the output values come back by a second
// entry point, so two functions of the library take part in each call.
void TCVLModule::CallRoutine(uintptr_t ModuleHandle, const std::u16string& RoutineName,
                             TCVLParamValues& ParamValues) {
  int32_t size = 0;
  void* data = WriteParams(*this, ParamValues, size);
  bool succeeded = false;
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto call = EntryAs<typename Tr::template Fn<TCVLModuleCallRoutineA, TCVLModuleCallRoutineW>>(
        *this, E::CallRoutine);
    // The encoded name is a temporary that lives until the call returns; the library must not be
    // given it for longer.
    succeeded = call(ModuleHandle, Tr::Encode(RoutineName).c_str(), data, size) != 0;
  });
  // For handle 0 this returns with ParamValues unchanged, and no output is asked for.
  if (!succeeded) return GetErrorMsg(ModuleHandle);
  // An output of size 0 or less is not an error: the parameters then simply keep their values.
  auto output = EntryAs<TCVLModuleOutputParams>(*this, E::OutputParams);
  if (FetchStream(*this, ModuleHandle,
                  [&](void* Buffer, int32_t* Size) { return output(ModuleHandle, Buffer, Size); }))
    ReadOutputParams(*this, ParamValues);
}

void TCVLModule::CallTextFilter(uintptr_t ModuleHandle, int32_t Collation, const std::u16string& FilterType,
                                const std::u16string& TextToFilter) {
  // Works on a copy, because ClearLocaleFlags changes its argument and the code page is looked up
  // from the bare locale.
  int32_t locale = Collation;
  ClearLocaleFlags(locale);
  const int32_t codePage = Environment().LocaleToCodePage(locale);
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto call = EntryAs<typename Tr::template Fn<TCVLModuleCallTextFilterA, TCVLModuleCallTextFilterW>>(
        *this, E::CallTextFilter);
    // The text is encoded once and kept, since both its pointer and its length are needed. The
    // length is that of the encoded form, which in ANSI can differ from the length of
    // TextToFilter.
    const auto text = Tr::Encode(TextToFilter, codePage);
    // Leaves only this lambda. When GetErrorMsg returns, for handle 0, FText still holds the
    // result of the previous call.
    if (call(ModuleHandle, Tr::Encode(FilterType).c_str(), text.c_str(), static_cast<int32_t>(text.size())) ==
        0)
      return GetErrorMsg(ModuleHandle);
    auto output =
        EntryAs<typename Tr::template Fn<TCVLModuleOutputTextA, TCVLModuleOutputTextW>>(*this, E::OutputText);
    // Assigned after both output calls have succeeded, so an error raised on the way leaves the
    // previous text in place.
    FText = FetchModuleText<Tr>(*this, ModuleHandle, [&](auto* Buffer, int32_t* Length) {
      return output(ModuleHandle, Buffer, Length);
    });
  });
}

void TCVLModule::CallWordGenerator(uintptr_t ModuleHandle, int32_t Collation, const std::u16string& Text,
                                   int32_t& Position, std::u16string& Word, bool SearchWords) {
  int32_t locale = Collation;
  ClearLocaleFlags(locale);
  const int32_t codePage = Environment().LocaleToCodePage(locale);
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto call = EntryAs<typename Tr::template Fn<TCVLModuleCallWordGeneratorA, TCVLModuleCallWordGeneratorW>>(
        *this, E::CallWordGenerator);
    const auto text = Tr::Encode(Text, codePage);
    // Words use one call with a fixed buffer, not the two-call protocol: the call moves Position
    // on, so repeating it to learn the length could skip a word.
    std::basic_string<typename Tr::Ch> word(kModuleWordBufferLength, typename Tr::Ch(0));
    int32_t length = 0;
    // The library receives the collation with its flags, not the cleared locale. Position is the
    // caller's own variable, which the library may advance, so passing it back unchanged continues
    // the scan.
    if (call(ModuleHandle, Collation, text.c_str(), static_cast<int32_t>(text.size()), word.data(),
             kModuleWordBufferLength, &length, &Position, SearchWords ? 1 : 0) == 0)
      return GetErrorMsg(ModuleHandle);
    // Checked before decoding, which would otherwise read past the end of the buffer. A length of
    // exactly 1024 is accepted.
    if (length > kModuleWordBufferLength) Overrun(*this, length, kModuleWordBufferLength);
    // A length of 0 or less gives the empty word, whatever the library wrote into the buffer.
    Word = length > 0 ? Tr::Decode(word.data(), length, codePage) : std::u16string();
  });
}

// ---- Migrator calls --------------------------------------------------------------------------------------

void TCVLModule::CallGetParams(uintptr_t ModuleHandle, TCVLParamValues& ParamValues) {
  // No texts are passed, so one function type serves both widths and InWidth is not needed.
  auto call = EntryAs<TCVLModuleGetParams>(*this, E::GetParams);
  // Nothing fetched means that the migrator has no parameters, so old ones are removed;
  // CallRoutine, in contrast, keeps its values in that case.
  if (FetchStream(*this, ModuleHandle,
                  [&](void* Buffer, int32_t* Size) { return call(ModuleHandle, Buffer, Size); }))
    ReadFullParams(*this, ParamValues);
  else
    ParamValues.RemoveAll();
}

void TCVLModule::CallSetParams(uintptr_t ModuleHandle, TCVLParamValues& ParamValues) {
  auto call = EntryAs<TCVLModuleSetParams>(*this, E::SetParams);
  int32_t size = 0;
  void* data = WriteParams(*this, ParamValues, size);
  // Unlike CallRoutine, nothing is read back afterwards.
  if (call(ModuleHandle, data, size) == 0) GetErrorMsg(ModuleHandle);
}

void TCVLModule::CallGetInsertParams(uintptr_t ModuleHandle, const std::u16string& TableName,
                                     TCVLParamValues& InsertParamValues) {
  // Set inside the lambda and tested outside it: the table name depends on the width, but the
  // parameter stream is read the same way for both.
  bool fetched = false;
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto call = EntryAs<typename Tr::template Fn<TCVLModuleGetInsertParamsA, TCVLModuleGetInsertParamsW>>(
        *this, E::GetInsertParams);
    // Encoded once outside the inner lambda, because the two-call protocol runs that lambda twice.
    const auto table = Tr::Encode(TableName);
    fetched = FetchStream(*this, ModuleHandle, [&](void* Buffer, int32_t* Size) {
      return call(ModuleHandle, table.c_str(), Buffer, Size);
    });
  });
  if (fetched)
    ReadFullParams(*this, InsertParamValues);
  else
    InsertParamValues.RemoveAll();
}

void TCVLModule::CallGetRowsToInsert(uintptr_t ModuleHandle, const std::u16string& TableName,
                                     int32_t& RowsToInsert) {
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto call = EntryAs<typename Tr::template Fn<TCVLModuleGetRowsToInsertA, TCVLModuleGetRowsToInsertW>>(
        *this, E::GetRowsToInsert);
    // The library writes straight into the caller's variable; the number is passed on without a
    // check.
    if (call(ModuleHandle, Tr::Encode(TableName).c_str(), &RowsToInsert) == 0) GetErrorMsg(ModuleHandle);
  });
}

namespace {

/// A text from an entry point whose arguments before the buffer are Args
/// (engine texts, encoded in the module's width).
template <typename A, typename W, typename... Args>
std::u16string CallForText(TCVLModule& Module, TCVLModuleEntry Entry, uintptr_t Handle, const Args&... args) {
  std::u16string result;
  InWidth(Module, [&](auto Width) {
    using Tr = decltype(Width);
    auto call = EntryAs<typename Tr::template Fn<A, W>>(Module, Entry);
    // Holds the encoded arguments for the length of both calls. With no arguments, as for
    // CallForNames, the tuple is empty and the entry point gets just the handle, the buffer and
    // the length.
    auto encoded = std::make_tuple(Tr::Encode(args)...);
    result = FetchModuleText<Tr>(Module, Handle, [&](auto* Buffer, int32_t* Length) {
      // Unpacks the tuple into separate pointers in the order of Args, so callers must give the
      // texts in the order the entry point expects.
      return std::apply([&](const auto&... texts) { return call(Handle, texts.c_str()..., Buffer, Length); },
                        encoded);
    });
  });
  return result;
}

std::u16string CallForNames(TCVLModule& Module, TCVLModuleEntry Entry, uintptr_t Handle) {
  return CallForText<TCVLModuleGetNamesA, TCVLModuleGetNamesW>(Module, Entry, Handle);
}

std::u16string CallForNamesIn(TCVLModule& Module, TCVLModuleEntry Entry, uintptr_t Handle,
                              const std::u16string& TableName) {
  return CallForText<TCVLModuleGetNamesInTableA, TCVLModuleGetNamesInTableW>(Module, Entry, Handle,
                                                                             TableName);
}

std::u16string CallForStatement(TCVLModule& Module, TCVLModuleEntry Entry, uintptr_t Handle,
                                const std::u16string& Name) {
  return CallForText<TCVLModuleGetStatementA, TCVLModuleGetStatementW>(Module, Entry, Handle, Name);
}

// The table comes before the name of its index or trigger. Both are plain texts, so the compiler
// would not notice an exchange.
std::u16string CallForTableStatement(TCVLModule& Module, TCVLModuleEntry Entry, uintptr_t Handle,
                                     const std::u16string& TableName, const std::u16string& Name) {
  return CallForText<TCVLModuleGetTableStatementA, TCVLModuleGetTableStatementW>(Module, Entry, Handle,
                                                                                 TableName, Name);
}

}  // namespace

void TCVLModule::CallGetObjectNames(uintptr_t ModuleHandle, TCVLStringsList& ObjectNames) {
  // The library returns all names in one comma text, which the list splits. The list is touched
  // only after the fetch, so an error leaves it as it was.
  ObjectNames.SetCommaText(CallForNames(*this, E::GetObjectNames, ModuleHandle));
}

void TCVLModule::CallGetCreateObjectStatement(uintptr_t ModuleHandle, const std::u16string& ObjectName,
                                              const std::u16string& ObjectType, bool PostCreate,
                                              std::u16string& CreateObjectStatement) {
  // Written out and not sent through CallForText, which takes only texts: a flag stands between
  // the type and the buffer here.
  InWidth(*this, [&](auto W) {
    using Tr = decltype(W);
    auto call = EntryAs<typename Tr::template Fn<TCVLModuleGetCreateObjectA, TCVLModuleGetCreateObjectW>>(
        *this, E::GetCreateObjectStatement);
    const auto name = Tr::Encode(ObjectName);
    const auto type = Tr::Encode(ObjectType);
    CreateObjectStatement = FetchModuleText<Tr>(*this, ModuleHandle, [&](auto* Buffer, int32_t* Length) {
      // The flag goes over as 1 or 0 and is the same in both calls, so the length asked for
      // belongs to the text that is then fetched.
      return call(ModuleHandle, name.c_str(), type.c_str(), PostCreate ? 1 : 0, Buffer, Length);
    });
  });
}

void TCVLModule::CallGetTableNames(uintptr_t ModuleHandle, TCVLStringsList& TableNames) {
  TableNames.SetCommaText(CallForNames(*this, E::GetTableNames, ModuleHandle));
}

void TCVLModule::CallGetCreateTableStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                             std::u16string& CreateTableStatement) {
  // An error leaves the caller's text unchanged; a failure with handle 0 sets it to the empty
  // text.
  CreateTableStatement = CallForStatement(*this, E::GetCreateTableStatement, ModuleHandle, TableName);
}

void TCVLModule::CallGetIndexNames(uintptr_t ModuleHandle, const std::u16string& TableName,
                                   TCVLStringsList& IndexNames) {
  // Same comma text as for the table names, but limited to the one table that is passed along.
  IndexNames.SetCommaText(CallForNamesIn(*this, E::GetIndexNames, ModuleHandle, TableName));
}

void TCVLModule::CallGetCreateIndexStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                             const std::u16string& IndexName,
                                             std::u16string& CreateIndexStatement) {
  CreateIndexStatement =
      CallForTableStatement(*this, E::GetCreateIndexStatement, ModuleHandle, TableName, IndexName);
}

void TCVLModule::CallGetTriggerNames(uintptr_t ModuleHandle, const std::u16string& TableName,
                                     TCVLStringsList& TriggerNames) {
  TriggerNames.SetCommaText(CallForNamesIn(*this, E::GetTriggerNames, ModuleHandle, TableName));
}

void TCVLModule::CallGetCreateTriggerStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                               const std::u16string& TriggerName,
                                               std::u16string& CreateTriggerStatement) {
  CreateTriggerStatement =
      CallForTableStatement(*this, E::GetCreateTriggerStatement, ModuleHandle, TableName, TriggerName);
}

void TCVLModule::CallGetViewNames(uintptr_t ModuleHandle, TCVLStringsList& ViewNames) {
  ViewNames.SetCommaText(CallForNames(*this, E::GetViewNames, ModuleHandle));
}

void TCVLModule::CallGetCreateViewStatement(uintptr_t ModuleHandle, const std::u16string& ViewName,
                                            std::u16string& CreateViewStatement) {
  CreateViewStatement = CallForStatement(*this, E::GetCreateViewStatement, ModuleHandle, ViewName);
}

void TCVLModule::CallGetFunctionNames(uintptr_t ModuleHandle, TCVLStringsList& FunctionNames) {
  FunctionNames.SetCommaText(CallForNames(*this, E::GetFunctionNames, ModuleHandle));
}

void TCVLModule::CallGetCreateFunctionStatement(uintptr_t ModuleHandle, const std::u16string& FunctionName,
                                                std::u16string& CreateFunctionStatement) {
  CreateFunctionStatement =
      CallForStatement(*this, E::GetCreateFunctionStatement, ModuleHandle, FunctionName);
}

void TCVLModule::CallGetProcedureNames(uintptr_t ModuleHandle, TCVLStringsList& ProcedureNames) {
  ProcedureNames.SetCommaText(CallForNames(*this, E::GetProcedureNames, ModuleHandle));
}

void TCVLModule::CallGetCreateProcedureStatement(uintptr_t ModuleHandle, const std::u16string& ProcedureName,
                                                 std::u16string& CreateProcedureStatement) {
  CreateProcedureStatement =
      CallForStatement(*this, E::GetCreateProcedureStatement, ModuleHandle, ProcedureName);
}

void TCVLModule::CallGetInsertStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                        std::u16string& InsertStatement) {
  // Shares its function type with the CREATE statements that take one name; here that name is the
  // table's.
  InsertStatement = CallForStatement(*this, E::GetInsertStatement, ModuleHandle, TableName);
}

void TCVLModule::CallGetInsertParamStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                             std::u16string& InsertStatement) {
  // Differs from CallGetInsertStatement only in the entry point. Not every migrator has it
  // resolved, which GetInsertParamsMigratorModule tells beforehand; without it the call error is
  // raised.
  InsertStatement = CallForStatement(*this, E::GetInsertParamStatement, ModuleHandle, TableName);
}

}  // namespace cvl
