// Block chains: verification and repair of every chain of a file.
#include <algorithm>
#include <cmath>

#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlblockchain.h"

namespace cvl {

// Sets foundErrors but never clears it, so one flag passed through a whole run collects the errors
// of every chain.
void TCVLBlockChainManager::Report(std::u16string_view format,
                                   std::initializer_list<std::u16string_view> args, bool& foundErrors,
                                   bool repairErrors) {
  LogVerifyMessage(FormatString(format, args), {}, {}, repairErrors);
  foundErrors = true;
}

// Checks the block's own fields only. VerifyChain reads the next number after this call, so it
// follows the link as repaired.
void TCVLBlockChainManager::VerifyBlock(TCVLChainBlock& block, int32_t start, bool& foundErrors,
                                        bool repairErrors) {
  const std::u16string name = GetBufferName();
  const std::u16string number = IntToString(block.GetNumber());
  const std::u16string startNumber = IntToString(start);
  const int32_t next = block.GetNextNumber();
  if (next < 0 || next > GetLastNumber()) {
    Report(u"Invalid next %s pointer (%s)", {name, IntToString(next)}, foundErrors, repairErrors);
    if (repairErrors) block.SetNextNumber(0);
  }
  // Only the block where the walk began may have the first type: in a chain 5, 9 started at 5,
  // block 9 must be kLaterBlock.
  const uint8_t expected =
      block.GetNumber() == start ? TCVLChainBlock::kFirstBlock : TCVLChainBlock::kLaterBlock;
  if (block.GetBlockType() != expected) {
    Report(u"Invalid %s %s type (%s) for start %s %s",
           {name, number, IntToString(block.GetBlockType()), name, startNumber}, foundErrors, repairErrors);
    if (repairErrors) block.SetBlockType(expected);
  }
  // The capacity follows the type, repaired or not.
  const int32_t size = block.GetSize();
  if (size < 0 || size > block.GetCapacity()) {
    Report(u"Invalid %s %s size (%s) for start %s %s", {name, number, IntToString(size), name, startNumber},
           foundErrors, repairErrors);
    if (repairErrors) block.SetSize(std::clamp(size, 0, block.GetCapacity()));
  }
}

// Follows the links from start and adds up the block sizes for the final check of the total. The
// caller holds start and has already marked it in seen; only the blocks after it pass through
// held.
void TCVLBlockChainManager::VerifyChain(TCVLChainBlock& start, std::vector<bool>& seen, bool& foundErrors,
                                        bool repairErrors, bool checkTotal) {
  const int32_t last = GetLastNumber();
  const int32_t startNumber = start.GetNumber();
  THeldBlock held{*this, nullptr};
  TCVLChainBlock* block = &start;
  int64_t sum = 0;
  for (;;) {
    VerifyBlock(*block, startNumber, foundErrors, repairErrors);
    // A negative size left unrepaired counts as 0, and 64 bits keep the sum of many blocks from
    // overflowing.
    sum += std::max(block->GetSize(), 0);
    const int32_t next = block->GetNextNumber();
    // Without repair a bad pointer is still in the block; leaving here keeps it from being used as
    // an index into seen.
    if (next <= 0 || next > last) break;
    // This catches loops as well as links into an earlier chain: with 3, 7, 3 the link in block 7
    // is reported and cut. It also bounds the walk, as no block is entered twice.
    if (seen[static_cast<size_t>(next)]) {
      Report(u"Recursive next %s pointer (%s)", {GetBufferName(), IntToString(next)}, foundErrors,
             repairErrors);
      if (repairErrors) block->SetNextNumber(0);
      break;
    }
    TCVLChainBlock* following = GetChainBlock(next, true, GetChainReadAhead());
    seen[static_cast<size_t>(next)] = true;
    if (held.Block != nullptr) PutBuffer(held.Block);
    held.Block = block = following;
  }
  // A chain may be longer than its value, never shorter.
  const int32_t total = start.GetTotalSize();
  // With sizes 100 and 40 a total of 130 passes, while 150 is reported and repaired to 140.
  if (!checkTotal || start.GetBlockType() != TCVLChainBlock::kFirstBlock || (total >= 0 && total <= sum))
    return;
  Report(u"Invalid total size (%s) for start %s %s",
         {IntToString(total), GetBufferName(), IntToString(startNumber)}, foundErrors, repairErrors);
  if (repairErrors) start.SetTotalSize(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
}

// Returns false only when the progress check stopped the run; errors are told through foundErrors
// alone.
bool TCVLBlockChainManager::VerifyChains(bool& foundErrors, bool repairErrors, std::u16string_view status,
                                         bool checkTotal) {
  TCVLTableFileOwner& table = *GetTableManager();
  table.StatusMessage(std::u16string(status));
  // The free list is empty in every file this engine writes (see
  // GetNextFreeChainBlock); a head within the file that names a block is
  // dropped by a repair, which loses no value.
  if (GetFreeListHead() != 0) {
    Report(u"Invalid free %s list pointer (%s)", {GetBufferName(), IntToString(GetFreeListHead())},
           foundErrors, repairErrors);
    if (repairErrors) SetNextFreeNumber(0);
  }
  table.StartProgress();
  bool stopped = false;
  {
    TCVLScopeExit endProgressOnExit([&] { table.EndProgress(); });
    const int32_t last = GetLastNumber();
    // One extra entry lets block numbers, which start at 1, index the vector directly.
    std::vector<bool> seen(static_cast<size_t>(last) + 1, false);
    for (int32_t number = 1; number <= last && !stopped; ++number) {
      if (seen[static_cast<size_t>(number)]) continue;
      THeldBlock start{*this, GetChainBlock(number, true, GetChainReadAhead())};
      seen[static_cast<size_t>(number)] = true;
      VerifyChain(*start.Block, seen, foundErrors, repairErrors, checkTotal);
      const auto percent = static_cast<int32_t>(std::lround(static_cast<double>(number) / last * 100.0));
      // A stop takes effect between chains, so a chain once begun is verified to its end.
      stopped = !table.CheckProgressInterval(percent);
    }
  }
  return !stopped;
}

}  // namespace cvl
