// The spelling adapter of the logic-test runner: the public scripts are
// written in another engine's spelling of SQL, and some of their words have
// a different spelling here (a type name, a unique index, DROP ... IF
// EXISTS). Each rewrite is named and changes spelling only, never what a
// query means; tests/slt/README.md lists them. A statement that no rewrite
// applies to passes unchanged.
//
// Thread-safety: none needed (values only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvl::slt {

struct TAdaptedSql {
  /// The statement in this engine's spelling.
  std::string Sql;
  /// The names of the rewrites that changed it, in the order applied.
  std::vector<std::string> Rewrites;
  /// DROP ... IF EXISTS: the object's absence ("does not exist") is not a
  /// failure of the statement.
  bool MissingObjectAllowed = false;
};

/// The rewrites' names with a one-line description each, in the order
/// AdaptSpelling tries them.
const std::vector<std::pair<std::string_view, std::string_view>>& SpellingRewrites();

/// Sql in this engine's spelling. Quoted text ('...' and "...") is never
/// changed.
TAdaptedSql AdaptSpelling(std::string_view Sql);

}  // namespace cvl::slt
