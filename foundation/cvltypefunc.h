// Type descriptors: the rules that keep a descriptor (data type, subtype,
// length, size, scale, collation) consistent when one part changes, the byte
// size of a value of each type, and the display and SQL texts of a type.
//
// Every typed object of the engine (typed values, table columns, routine
// parameters, expression tokens) keeps its descriptor through these routines
// from its setters. The codes are those of cvltype.h. Arguments passed by
// reference are the parts a routine may change. Pure functions without
// state; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace cvl {

/// Sets DataType to NewDataType and brings the other parts in line with it:
/// a subtype the new type does not know becomes 0, fixed-size types get
/// their size, and length, scale and collation are cleared where the type
/// has none. Character and byte types keep their length and size. The
/// character set is not consulted. Any unknown code changes only DataType.
void AssignDataType(int32_t CharacterSet, int32_t NewDataType, int32_t& DataType, int32_t& SubType,
                    int32_t& Length, int32_t& Size, int32_t& Scale, int32_t& Collation);

/// Sets SubType to NewSubType when it is valid for DataType (a GUID also
/// fixes length and size, a BLOB clears the collation); an invalid subtype
/// changes nothing. Types without subtypes get subtype 0.
void AssignSubType(int32_t CharacterSet, int32_t DataType, int32_t NewSubType, int32_t& SubType,
                   int32_t& Length, int32_t& Size, int32_t& Scale, int32_t& Collation);

/// Sets the length of a character, byte or large-object type and recomputes
/// the size; variable-length character and byte values add their length
/// prefix (2 bytes with ShortLengthPrefix, else 4). Other types get length 0
/// and keep their size. A size beyond the 32-bit range raises error 1011.
void AssignLength(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t NewLength, int32_t& Length,
                  int32_t& Size, bool ShortLengthPrefix);

/// Character types and CLOBs take NewCollation; every other type gets 0.
void AssignCollation(int32_t DataType, int32_t SubType, int32_t NewCollation, int32_t& Collation);

/// A Decimal takes a NewScale from 0 to 4 (any other keeps the old scale);
/// every other type gets 0.
void AssignScale(int32_t DataType, int32_t SubType, int32_t NewScale, int32_t& Scale);

/// The bytes of a value of the type, without the length prefix of
/// variable-length values; 0 for an unknown type. A size beyond the 32-bit
/// range raises error 1011.
int32_t GetSizeForDataType(int32_t CharacterSet, int32_t DataType, int32_t Length);

/// The display name of a type ("VarChar", "Interval Day To Second"), or
/// "Unknown" for a combination of type and subtype that does not exist.
std::u16string DataTypeToString(int32_t DataType, int32_t SubType);

/// The type as written in SQL, in upper case ("VARCHAR(40)", "DECIMAL(19,2)",
/// "INTERVAL DAY TO SECOND"); empty for an unknown type or interval subtype.
std::u16string DataTypeToSQLString(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale);

/// The interval qualifier as written in SQL ("YEAR TO MONTH", "MINUTE");
/// empty for a type other than an interval or an invalid interval subtype.
std::u16string IntervalTypeToSQLString(int32_t DataType, int32_t SubType);

}  // namespace cvl
