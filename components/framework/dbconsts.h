// The message texts of the dataset framework, each chosen once here. A text
// with "%s" is filled with FormatString (foundation/cvlmessage.h); the
// dataset components quote several of them word for word, so a text changes
// only together with them.
#pragma once

namespace cvl::db {

/// The text of the silent abort (never shown).
inline constexpr char16_t SOperationAborted[] = u"Operation aborted";

// ---- Dataset state and editing ----
inline constexpr char16_t SNotEditing[] = u"Dataset not in edit or insert mode";
inline constexpr char16_t SDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t SDataSetClosed[] = u"Cannot perform this operation on a closed dataset";
inline constexpr char16_t SDataSetEmpty[] = u"Cannot perform this operation on an empty dataset";
inline constexpr char16_t SDataSetReadOnly[] = u"Cannot modify a read-only dataset";
inline constexpr char16_t SRecordNotFound[] = u"Record not found";
inline constexpr char16_t SBookmarkNotFound[] = u"Bookmark not found";

// ---- Fields and definitions ----
/// Filled with the field's display name.
inline constexpr char16_t SFieldReadOnly[] = u"Field '%s' cannot be modified";
inline constexpr char16_t SFieldNotFound[] = u"Field '%s' not found";
inline constexpr char16_t SFieldIndexError[] = u"Field index out of range";
inline constexpr char16_t SIndexFieldMissing[] = u"Cannot access index field '%s'";
inline constexpr char16_t SNoIndexActive[] = u"No index currently active";
inline constexpr char16_t SIndexForFields[] = u"No index for fields '%s'";
inline constexpr char16_t SIndexNotFound[] = u"Index '%s' not found";
/// Filled with the field's display name.
inline constexpr char16_t SFieldNotBlob[] = u"Field '%s' is not a BLOB field";
inline constexpr char16_t SFieldsOnOpenDataSet[] = u"Fields cannot be added to an open dataset";

// ---- Links and parameters ----
inline constexpr char16_t SCircularDataLink[] = u"Circular datalinks are not allowed";
inline constexpr char16_t SParamNotFound[] = u"Parameter '%s' not found";

// ---- Lists ----
inline constexpr char16_t SListIndexError[] = u"List index out of range";

// ---- Provider support ----
/// A dataset asked to execute SQL or a command it does not have.
inline constexpr char16_t SProviderExecuteNotSupported[] = u"This dataset cannot execute statements";

// ---- Conversions (filled with the text that did not convert) ----
inline constexpr char16_t SInvalidBoolean[] = u"'%s' is not a valid Boolean value";
inline constexpr char16_t SInvalidInteger[] = u"'%s' is not a valid integer value";
inline constexpr char16_t SInvalidFloat[] = u"'%s' is not a valid floating point value";
inline constexpr char16_t SInvalidDateTime[] = u"'%s' is not a valid date and time";
/// Filled with the kind of the value and the kind asked for.
inline constexpr char16_t SInvalidVarCast[] = u"A value of kind %s cannot be read as %s";
inline constexpr char16_t SIntegerRange[] = u"%s is outside the range of a 32-bit integer";

}  // namespace cvl::db
