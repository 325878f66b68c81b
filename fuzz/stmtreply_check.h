// The check that the statement-reply fuzzer and the client/server
// regression test run on one input: the body of a reply to a remote
// statement's, procedure's or script's request, as a server could send it,
// read by the client's reply readers (the part before a cursor block).
//
// An input is a kind byte (mod 6: 0 Prepare, 1 Execute Statement, 2 Execute
// Procedure or Script, 3 a breakpoint's Boolean, 4 Get Script Variable
// Names, 5 Get Script Variable Data), then the reply body. The execute
// replies are read into a client list of an input Integer, an output
// Integer and an input-output VarChar(10), as from a server of this
// version. A reply the reader refuses with error 1011 is a normal outcome.
// A failure: any other error or exception, a prepared handle that is not
// positive, a parameter list, name list or variable that does not come back
// unchanged when written again and read back, or an execution plan longer
// than the reply. Crashes, leaks and allocations beyond the fuzzer's limit
// are left to the sanitizers and to libFuzzer.
//
// Header-only so that the fuzzer and the test binary share it.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "fuzz/comms_check.h"

namespace cvl::stmtreplycheck {

using commscheck::Failure;
using commscheck::TOutcome;
using commscheck::TResult;

enum TKind : uint8_t { kPrepare = 0, kStatement = 1, kRoutine = 2, kBoolean = 3, kNames = 4, kVariable = 5 };

/// An input of Kind with Body.
inline std::string MakeInput(uint8_t Kind, std::string_view Body) {
  std::string input(1, static_cast<char>(Kind));
  input.append(Body);
  return input;
}

/// The client's list of the execute replies (Unicode); its first Count
/// parameters.
inline std::unique_ptr<TCVLParamValues> MakeClientParams(size_t Count = 3) {
  auto params = std::make_unique<TCVLParamValues>(1);
  const struct {
    const char16_t* Name;
    int32_t Type;
    int32_t DataType;
    int32_t Length;
  } defined[] = {
      {u"a", kParamTypeInput, 6, 0}, {u"b", kParamTypeOutput, 6, 0}, {u"c", kParamTypeInOut, 1, 10}};
  for (size_t i = 0; i < Count && i < std::size(defined); ++i) {
    const auto& d = defined[i];
    TCVLParamValue* param = params->CreateNew();
    param->SetName(d.Name);
    param->SetParamType(d.Type);
    param->SetDataType(d.DataType);
    if (d.Length > 0) param->SetLength(d.Length);
  }
  return params;
}

namespace detail {

inline std::string Bytes(const TCVLMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.GetMemory()),
                     static_cast<size_t>(Stream.GetSize()));
}

// Writes what Save writes, reads it back with Load and writes that again:
// both writings must be equal.
template <typename T, typename TSave, typename TLoad>
bool RoundTrips(T& First, T& Second, TSave Save, TLoad Load) {
  TCVLMemoryStream once(1);
  Save(First, once);
  once.SetPosition(0);
  Load(Second, once);
  TCVLMemoryStream twice(1);
  Save(Second, twice);
  return Bytes(once) == Bytes(twice);
}

inline void SaveVariable(const TCVLVariableData& Data, TCVLMemoryStream& Out) {
  Out.WriteString(Data.Name, 0, false, 0);
  Out.WriteInteger(Data.VariableType);
  Out.WriteInteger(Data.Line);
  Out.WriteInteger(Data.Column);
  Out.WriteString(Data.DataType, 0, false, 0);
  Out.WriteInteger(Data.Count);
  Out.WriteString(Data.Value, 0, false, 0);
}

}  // namespace detail

inline TResult CheckStatementReply(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no kind"};
  const uint8_t kind = static_cast<uint8_t>(Input[0]) % 6;
  const std::string_view body = Input.substr(1);
  TCVLMemoryStream reply(1);
  reply.Write(body.data(), static_cast<int32_t>(body.size()));
  reply.SetPosition(0);
  try {
    switch (kind) {
      case kPrepare: {
        TCVLParamValues params(1);
        if (ReadPrepareReply(reply, params) <= 0) return Failure("a prepared handle that is not positive");
        TCVLParamValues again(1);
        const auto save = [](TCVLParamValues& List, TCVLMemoryStream& Out) { List.Save(Out); };
        const auto load = [](TCVLParamValues& List, TCVLMemoryStream& In) { List.Load(In); };
        if (!detail::RoundTrips(params, again, save, load))
          return Failure("a parameter list changed when written again and read back");
        break;
      }
      case kStatement: {
        std::unique_ptr<TCVLParamValues> params = MakeClientParams();
        TCVLStatementResults results;
        ReadStatementReply(reply, kEngineVersion, *params, results);
        if (static_cast<int64_t>(results.ExecutionPlan.size()) * 2 > static_cast<int64_t>(body.size()))
          return Failure("an execution plan longer than the reply");
        break;
      }
      case kRoutine: {
        std::unique_ptr<TCVLParamValues> params = MakeClientParams();
        uint32_t elapsed = 0;
        ReadRoutineReply(reply, kEngineVersion, *params, elapsed);
        break;
      }
      case kBoolean:
        ReadBooleanReply(reply);
        break;
      case kNames: {
        TCVLStringsList names;
        ReadVariableNamesReply(reply, names);
        TCVLStringsList again;
        const auto save = [](TCVLStringsList& List, TCVLMemoryStream& Out) { List.Save(Out); };
        const auto load = [](TCVLStringsList& List, TCVLMemoryStream& In) { List.Load(In); };
        if (!detail::RoundTrips(names, again, save, load))
          return Failure("a name list changed when written again and read back");
        break;
      }
      default: {
        TCVLVariableData data;
        ReadVariableDataReply(reply, data);
        TCVLVariableData again;
        const auto load = [](TCVLVariableData& Data, TCVLMemoryStream& In) {
          ReadVariableDataReply(In, Data);
        };
        if (!detail::RoundTrips(data, again, detail::SaveVariable, load))
          return Failure("a variable changed when written again and read back");
        break;
      }
    }
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() == 1011) return {TOutcome::Refused, UTF16ToUTF8(e.GetErrorMsg())};
    return Failure("engine error " + std::to_string(e.GetErrorCode()) + ": " + UTF16ToUTF8(e.GetErrorMsg()));
  } catch (const std::exception& e) {
    return Failure(std::string("exception: ") + e.what());
  }
  return {TOutcome::Loaded, ""};
}

}  // namespace cvl::stmtreplycheck
