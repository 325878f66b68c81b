// The row bitmaps that index-built filters cache per condition node: which
// of them still hold after a dynamic parameter or an outer column changed.
#include <array>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

#include "evaluator/cvllocaleval.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

bool TCVLLocalExprEvaluator::UpdateBitmapValues(TCVLExprToken* Token, bool Force) {
  if (Token == nullptr) return false;
  return UpdateNextTokenBitmapValue(Token, Force);
}

bool TCVLLocalExprEvaluator::UpdateNextTokenBitmapValue(TCVLExprToken* Token, bool Force) {
  // Post-order without recursion: a condition may be a long chain of ANDs.
  struct TFrame {
    TCVLExprToken* Token;
    bool Expanded;
  };
  // A filter's condition is small: its walk lives on the stack (every
  // execution of a kept filter walks it again).
  std::array<std::byte, 2048> arena;
  std::pmr::monotonic_buffer_resource memory(arena.data(), arena.size());
  std::pmr::vector<TFrame> stack({{Token, false}}, &memory);
  std::pmr::vector<bool> results(&memory);  // one per finished child, in order of finishing
  std::pmr::vector<size_t> marks(&memory);  // results.size() when a frame was expanded
  auto children = [](TCVLExprToken* Node, std::pmr::vector<TCVLExprToken*>& Out) {
    Out.clear();
    switch (Node->GetTokenType()) {
      case ttBINARY:
        Out.push_back(Node->GetLeftToken());
        Out.push_back(Node->GetRightToken());
        break;
      case ttUNARY:
        Out.push_back(Node->GetLeftToken());
        break;
      case ttEXTBINARY:
      case ttFUNCREF:
      case ttROWVALUE:
        for (int32_t i = 0; i < Node->GetNumArguments(); ++i) Out.push_back(Node->GetArgumentTokens(i));
        break;
      default:
        break;
    }
  };
  std::pmr::vector<TCVLExprToken*> kids(&memory);
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    TCVLExprToken* node = frame.Token;
    if (!frame.Expanded) {
      children(node, kids);
      frame.Expanded = true;
      marks.push_back(results.size());
      for (auto child = kids.rbegin(); child != kids.rend(); ++child)
        if (*child != nullptr) stack.push_back({*child, false});
      continue;
    }
    stack.pop_back();
    const size_t mark = marks.back();
    marks.pop_back();
    bool changed = false;
    for (size_t i = mark; i < results.size(); ++i) changed = changed || results[i];
    results.resize(mark);
    const TCVLTokenType type = node->GetTokenType();
    if (type == ttDYNPARAMREF || type == ttLINKEDCOLUMNREF) {
      TCVLValue* value = node->GetValue();
      if (value == nullptr) {
        FreeBitmapValue(node);
        changed = true;
      } else {
        if (Force) FreeBitmapValue(node);
        const TCVLContainedValue* kept = node->GetBitmapValue();
        if (kept != nullptr && kept->Compare(*value, 0, false, value->GetCollation()) == 0) {
          changed = false;
        } else {
          FreeBitmapValue(node);
          CreateBitmapValue(node);
          changed = true;
        }
      }
    }
    if (Force || changed) node->FreeBitmap();
    results.push_back(changed);
  }
  return !results.empty() && results.back();
}

void TCVLLocalExprEvaluator::CreateBitmapValue(TCVLExprToken* Token) {
  const TCVLValue* value = Token->GetValue();
  if (value == nullptr) return;
  auto copy = std::make_unique<TCVLContainedValue>(GetCharacterSet());
  copy->SetRaiseTruncationErrors(false);
  copy->SetDataType(value->GetDataType());
  copy->SetSubType(value->GetSubType());
  copy->SetLength(value->GetLength());
  copy->SetScale(value->GetScale());
  copy->SetCollation(value->GetCollation());
  copy->Assign(*value);
  Token->SetBitmapValue(std::move(copy));
}

void TCVLLocalExprEvaluator::FreeBitmapValue(TCVLExprToken* Token) {
  Token->SetBitmapValue(nullptr);
}

}  // namespace cvl
