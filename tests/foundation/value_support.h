// Helpers shared by the value tests: typed contained values, the bytes of a
// memory stream, and the message of a refused value operation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl::test {

/// A non-null contained value of the given descriptor, holding its type's
/// zero or empty content.
inline std::unique_ptr<TCVLValue> Typed(int32_t type, int32_t subType = 0, int32_t length = 0,
                                        int32_t scale = 0, int32_t characterSet = kCharacterSetUnicode) {
  auto value = std::make_unique<TCVLContainedValue>(characterSet);
  value->SetDataType(type);
  value->SetSubType(subType);
  value->SetLength(length);
  value->SetScale(scale);
  value->SetNull(false);
  value->Clear();
  return value;
}

/// The stream's whole content.
inline std::vector<uint8_t> StreamBytes(const TCVLMemoryStream& stream) {
  const uint8_t* memory = stream.GetMemory();
  return memory == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(memory, memory + stream.GetSize());
}

/// Replaces the stream's content with bytes and rewinds it.
inline void SetStreamBytes(TCVLMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  stream.Truncate();
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

/// The message of the error 1011 that action raises; "(no error)", and a
/// test failure, when it raises none.
inline std::u16string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 1011);
    EXPECT_EQ(e.GetMessage(), u"Corvalith Error #1011 " + e.GetErrorMsg());
    return e.GetErrorMsg();
  }
  ADD_FAILURE() << "no error raised";
  return u"(no error)";
}

}  // namespace cvl::test
