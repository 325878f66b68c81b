// The shape table of token trees, the check of a tree against it and its
// documentation. Each slot is written with its constant from
// cvlexprslots.h; a compile-time check makes sure every fixed slot stands at
// the place its constant names.
#include "sql/cvlexprshapes.h"

#include <array>
#include <string>
#include <vector>

#include "foundation/cvlutf.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// A fixed slot written with its constant, whose name the documentation shows.
#define CVL_SLOT(Constant, ...)      \
  TCVLSlotShape {                    \
#Constant, Constant, __VA_ARGS__ \
  }

using Types = TCVLTokenTypes;
using Ops = std::span<const TCVLTokenOperator>;

// ---- What slots hold ----

// Every node an expression can be (a parenthesized one included).
constexpr Types kExpr{ttBINARY,    ttUNARY,       ttEXTBINARY, ttFUNCREF, ttCONST,
                      ttCOLUMNREF, ttDYNPARAMREF, ttROWVALUE,  ttQUERY};
// An empty set contains no node type, so a slot of these kinds can hold nothing but null. It has
// to be declared kEmpty, because Misfit rejects a node there as a wrong kind and would reject the
// null too under kSet. Such slots keep the later ones at their fixed places. The documentation
// shows them with a dash for the node and "always" for empty.
constexpr Types kNothing{};
// The nodes of object names.
constexpr Types kObjectNames{ttDATABASE,   ttUSER,    ttROLE,     ttJOB,       ttMODULE,
                             ttTEXTFILTER, ttWORDGEN, ttMIGRATOR, ttTABLE,     ttVIEW,
                             ttINDEX,      ttTRIGGER, ttFUNCTION, ttPROCEDURE, ttSTORE};

// This speaks of a null in a slot that exists. Whether the slot may be absent altogether is
// decided by the shape's Required count. LIKE shows the difference: its escape slot is kSet while
// Required is 2, so two slots fit and three filled slots fit, but three slots with a null in the
// third do not.
constexpr bool kEmpty = true;  // the slot may hold null
constexpr bool kSet = false;   // the slot always holds a node

// Describes the repeating slots of a shape's Rest. One description stands for a whole run of
// places, so there is no index to give. TableIsConsistent walks Slots and not Rest, so the -1 does
// not trip it. The name "item" does not begin with a k, which makes SlotRow print it as plain text
// and not as a constant.
constexpr TCVLSlotShape Item(Types Kinds, bool MayBeEmpty, std::string_view Holds,
                             const TCVLNodeShape* Shape = nullptr, bool DynamicNames = false) {
  // The values are positional and follow the same order as the arguments of CVL_SLOT: name, index,
  // kinds, may be empty, text, shape, trailing values, dynamic names. The fixed 0 means that a
  // list item built here has no trailing value slots, so the item's own arguments are checked in
  // full.
  return {"item", -1, Kinds, MayBeEmpty, Holds, Shape, 0, DynamicNames};
}

// ---- Clauses that mean what their place says (reached through slots) ----

constexpr TCVLNodeShape kEmptyClause{
    .Title = "Flag clause",
    .Types = {ttCLAUSE},
    .Free = false,
    .Notes =
        "A clause without slots: its presence is the flag (WITH DATA, IGNORE CONSTRAINTS, KEEP CONTENTS, "
        "COMMIT NO FLUSH, ...); some carry a TokenID (a schedule's run type, an encoding, PUBLISH BY)."};

constexpr TCVLSlotShape kSubscriptSlots[] = {CVL_SLOT(kSubscriptIndex, {kExpr}, kSet, "the index")};
// Reached from the subscript slot of a column reference. Required equals the number of fixed slots
// and there is no Rest, so the clause has exactly one argument. Free is false because a clause
// without an operation of its own could not be told from other clauses by looking at the node; the
// slot that holds it says what it is.
constexpr TCVLNodeShape kSubscript{
    .Title = "Subscript clause", .Types = {ttCLAUSE}, .Free = false, .Slots = kSubscriptSlots, .Required = 1};

constexpr TCVLSlotShape kWhereSlots[] = {CVL_SLOT(kWhereCondition, {kExpr}, kSet, "the condition")};
// Three kinds of place name this shape: the WHERE slot of a query, the WHERE slot of an UPDATE or
// DELETE, and a trigger's WHEN. HAVING differs: its slot in kQuerySlots holds the expression
// itself, with no clause around it. Code that reads both has to unwrap one and not the other.
constexpr TCVLNodeShape kCondition{.Title = "Condition clause",
                                   .Types = {ttCLAUSE},
                                   .Free = false,
                                   .Slots = kWhereSlots,
                                   .Required = 1,
                                   .Notes = "WHERE of a query, UPDATE and DELETE; a trigger's WHEN."};

constexpr TCVLSlotShape kValueItem = Item(kExpr, kSet, "a value");
// With no fixed slots, Required can only be 0, so an empty list fits. This matters where the
// holder's slot is kSet: EXECUTE and OPEN need the clause node itself, and without USING values it
// has no arguments. Where the slot is kEmpty, as for a query's INTO, null is accepted as well.
constexpr TCVLNodeShape kValueList{.Title = "Value list clause",
                                   .Types = {ttCLAUSE},
                                   .Free = false,
                                   .Rest = &kValueItem,
                                   .Notes =
                                       "INTO targets, VALUES rows, UPDATE targets and values, USING values, "
                                       "a FROM table's attached conditions."};

constexpr TCVLSlotShape kTableRefItem = Item({ttTABLEREF}, kSet, "a table");
// The list is flat: a joined table is an item here in its own right and not a child of its join.
// That is how CheckTreeShapes gets to it, since the walk follows arguments and operands but not a
// join's TargetToken. A statement that changes data uses kDmlTargetClause for the same slot
// position, which holds exactly one table.
constexpr TCVLNodeShape kFromList{.Title = "FROM clause",
                                  .Types = {ttCLAUSE},
                                  .Free = false,
                                  .Rest = &kTableRefItem,
                                  .Notes =
                                      "Every table of the FROM list, joined ones included; a DML "
                                      "statement's target clause holds its one table."};

constexpr TCVLSlotShape kJoinItem = Item({ttJOIN}, kSet, "a join that starts at the table");
// Hangs from the joins slot of a FROM table, which is kSet, so a table where no join starts
// carries this clause with no arguments and not a null.
constexpr TCVLNodeShape kJoinList{
    .Title = "Join clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kJoinItem};

constexpr TCVLSlotShape kSelectColumnItem = Item({ttSELECTCOLUMN}, kSet, "a select column");
// The operation is told in the notes and not in Operations, because a shape named by a slot is
// compared through Misfit, which looks at slots and operands and not at the operation. Listing
// toALL and toDISTINCT in Operations would therefore add nothing to the check of a select list.
constexpr TCVLNodeShape kSelectList{.Title = "Select list clause",
                                    .Types = {ttCLAUSE},
                                    .Free = false,
                                    .Rest = &kSelectColumnItem,
                                    .Notes = "Operation toALL or toDISTINCT."};

constexpr TCVLSlotShape kItemItem = Item({ttSELECTCOLUMNREF}, kSet, "an item");
// The item slot names no shape, so each item is matched by its own type to kItem. GROUP BY items
// and ORDER BY items share both shapes and differ in the number of slots an item has.
constexpr TCVLNodeShape kItemList{
    .Title = "GROUP BY and ORDER BY clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kItemItem};

constexpr TCVLSlotShape kColumnRefItem = Item({ttCOLUMNREF}, kSet, "a column");
constexpr TCVLNodeShape kColumnRefList{
    .Title = "INSERT column list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kColumnRefItem};

constexpr TCVLSlotShape kColumnItem = Item({ttCOLUMN}, kSet, "a column name");
// The items may be of two forms, because the item slot names no shape. A ttCOLUMN without
// arguments fits kName, as in a foreign key's referenced columns, while one with two or three
// arguments fits kIndexColumn and carries COLLATE and direction. The list itself does not tie a
// form to the statement it stands in.
constexpr TCVLNodeShape kColumnList{.Title = "Column name list clause",
                                    .Types = {ttCLAUSE},
                                    .Free = false,
                                    .Rest = &kColumnItem,
                                    .Notes =
                                        "Key columns, referenced columns, a trigger's OF columns, "
                                        "IMPORT and EXPORT columns, index columns (with their options)."};

constexpr TCVLSlotShape kTableItem = Item({ttTABLE}, kSet, "a table name");
constexpr TCVLNodeShape kTableList{
    .Title = "TABLES clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kTableItem};

constexpr TCVLSlotShape kBooleanSlots[] = {
    CVL_SLOT(kBooleanTrueText, {kExpr}, kSet, "TRUE LITERAL value"),
    CVL_SLOT(kBooleanFalseText, {kExpr}, kSet, "FALSE LITERAL value"),
};
// Matches what ParseFormatting builds: the clause gets the TRUE text first and the FALSE text
// second, and both are read without a choice, so neither can be missing. When BOOLEAN is not
// written, no clause is made and the holder has a null in its place. CAST and the text import and
// export share this shape.
constexpr TCVLNodeShape kBooleanLiterals{.Title = "BOOLEAN literals clause",
                                         .Types = {ttCLAUSE},
                                         .Free = false,
                                         .Slots = kBooleanSlots,
                                         .Required = 2};

// No constant names this place, so the slot is written out by hand with its number as the name.
// SlotRow prints a name that does not begin with a k as plain text. The index still has to be
// right, since TableIsConsistent compares it with the position as it does for the others.
constexpr TCVLSlotShape kDmlTableSlots[] = {TCVLSlotShape{"0", 0, {ttTABLEREF}, kSet, "the target table"}};
constexpr TCVLNodeShape kDmlTargetClause{
    .Title = "DML target clause", .Types = {ttCLAUSE}, .Free = false, .Slots = kDmlTableSlots, .Required = 1};

// ---- Expressions ----

constexpr TCVLTokenOperator kBinaryOps[] = {toADD, toAND, toDIV, toEQ, toGE, toGT,  toLE,
                                            toLT,  toMOD, toMUL, toNE, toOR, toSUB, toSUBINTERVAL};
// The operands hang on the left and right links and not in arguments, so a binary node with an
// argument is refused. A chain such as a AND b AND c is a nest of these nodes, and CheckTreeShapes
// goes through it with its own stack, so the length of the chain costs no call depth.
constexpr TCVLNodeShape kBinary{
    .Title = "Binary operator",
    .Types = {ttBINARY},
    .Operations = kBinaryOps,
    .Operands = TCVLOperands::Both,
    .Notes =
        "No slots: the operands are the left and right links. toSUBINTERVAL carries its interval "
        "type and qualifier in DataType and SubType."};

constexpr TCVLTokenOperator kUnaryOps[] = {toNOT, toNEGATE};
// The one operand is the left link. Misfit refuses a node with a right link as well as one without
// a left, so code that builds a negation or a NOT must leave the right link null.
constexpr TCVLNodeShape kUnary{
    .Title = "NOT and the sign", .Types = {ttUNARY}, .Operations = kUnaryOps, .Operands = TCVLOperands::Left};

// No operations are listed, so Selects accepts a constant whatever its operation, which is what
// lets the toDEFAULT catch-all of a CASE through. There are no slots and no Rest, so a constant
// with arguments is refused here. The exceptions are declared elsewhere: trailing values,
// converted names and kWeekday.
constexpr TCVLNodeShape kConstant{.Title = "Constant",
                                  .Types = {ttCONST},
                                  .Notes =
                                      "The literal text is TokenConstant. The catch-all option of a CASE "
                                      "is a TRUE constant of operation toDEFAULT."};
constexpr TCVLNodeShape kDynamicParameter{.Title = "Dynamic parameter", .Types = {ttDYNPARAMREF}};

constexpr TCVLSlotShape kCollateSlots[] = {
    CVL_SLOT(kCollateCollation, {ttCOLLATIONREF}, kSet, "the collation name")};
constexpr TCVLTokenOperator kCollateOps[] = {toCOLLATE};
// A free clause, found by its operation toCOLLATE. The slots that hold it, in column references,
// sort items and index columns, name no shape and rely on that. In a ttDATATYPE node the collation
// reference hangs directly in the slot, without this clause around it.
constexpr TCVLNodeShape kCollate{.Title = "COLLATE clause",
                                 .Types = {ttCLAUSE},
                                 .Operations = kCollateOps,
                                 .Slots = kCollateSlots,
                                 .Required = 1};

// A plain column name still has both slots, each holding null, since Required is 2. The subscript
// slot names its shape because a subscript clause has no operation to be recognized by; the
// COLLATE slot needs none, as toCOLLATE picks kCollate in the search of the free shapes.
constexpr TCVLSlotShape kColumnRefSlots[] = {
    CVL_SLOT(kColumnRefSubscript, {ttCLAUSE}, kEmpty, "[index]", &kSubscript),
    CVL_SLOT(kColumnRefCollate, {ttCLAUSE}, kEmpty, "COLLATE clause"),
};
constexpr TCVLNodeShape kColumnRef{
    .Title = "Column reference",
    .Types = {ttCOLUMNREF},
    .Slots = kColumnRefSlots,
    .Required = 2,
    .Notes =
        "Name, SourceName (table qualifier), \"*\" for all columns. The validater retypes it "
        "(ttPARAMREF, ttVARIABLEREF, ttARRAYREF, ttARRAYELEMENTREF) keeping the slots."};

constexpr TCVLSlotShape kElementItem = Item(kExpr, kSet, "an element");
// No least number of elements is asked for. The elements may themselves be row values or queries,
// as kExpr contains both types.
constexpr TCVLNodeShape kRowValue{.Title = "Row value", .Types = {ttROWVALUE}, .Rest = &kElementItem};

constexpr TCVLTokenOperator kBetweenOps[] = {toBETWEEN, toNOTBETWEEN};
constexpr TCVLSlotShape kBetweenSlots[] = {
    CVL_SLOT(kExtBinaryValue, {kExpr}, kSet, "the tested value"),
    CVL_SLOT(kBetweenLow, {kExpr}, kSet, "the lower bound"),
    CVL_SLOT(kBetweenHigh, {kExpr}, kSet, "the upper bound"),
};
// Slot 0 is the tested value in all five shapes of type ttEXTBINARY, which is why they share
// kExtBinaryValue, and the operation tells them apart. In x BETWEEN 1 AND 5 the slots are x, 1 and
// 5. The negated form has the same slots under toNOTBETWEEN and is not wrapped in a NOT node.
constexpr TCVLNodeShape kBetween{.Title = "BETWEEN",
                                 .Types = {ttEXTBINARY},
                                 .Operations = kBetweenOps,
                                 .Slots = kBetweenSlots,
                                 .Required = 3};

constexpr TCVLTokenOperator kLikeOps[] = {toLIKE, toNOTLIKE};
constexpr TCVLSlotShape kLikeOperatorSlots[] = {
    CVL_SLOT(kExtBinaryValue, {kExpr}, kSet, "the tested value"),
    CVL_SLOT(kLikePattern, {kExpr}, kSet, "the pattern"),
    CVL_SLOT(kLikeEscape, {kExpr}, kSet, "ESCAPE character (missing without ESCAPE)"),
};
// Required is one less than the number of slots. Without ESCAPE the node ends after the pattern,
// so readers must compare the argument count before they ask for kLikeEscape. A null put there to
// mean "no escape" is refused, because the slot is kSet.
constexpr TCVLNodeShape kLike{.Title = "LIKE",
                              .Types = {ttEXTBINARY},
                              .Operations = kLikeOps,
                              .Slots = kLikeOperatorSlots,
                              .Required = 2};

constexpr TCVLTokenOperator kInOps[] = {toIN, toNOTIN};
constexpr TCVLSlotShape kInSlots[] = {CVL_SLOT(kExtBinaryValue, {kExpr}, kSet, "the tested value")};
constexpr TCVLSlotShape kInItem = Item(kExpr, kSet, "a listed value, from kInFirstItem on");
// The tested value and the listed values are in one argument list. For x IN (1, 2) the node has
// three arguments: x at 0 as the fixed slot, then 1 and 2 at places 1 and 2, which are checked
// against Rest. A sub-query fits as a listed value, since ttQUERY is in kExpr. Required counts the
// tested value alone.
constexpr TCVLNodeShape kIn{.Title = "IN",
                            .Types = {ttEXTBINARY},
                            .Operations = kInOps,
                            .Slots = kInSlots,
                            .Required = 1,
                            .Rest = &kInItem};

constexpr TCVLTokenOperator kIsNullOps[] = {toISNULL, toISNOTNULL};
constexpr TCVLSlotShape kIsNullSlots[] = {
    CVL_SLOT(kExtBinaryValue, {kExpr}, kSet, "the tested value"),
    CVL_SLOT(kIsNullConstant, {ttCONST}, kSet, "the constant NULL"),
};
// The NULL is kept as a real second argument of type ttCONST, so both slots are there for IS NULL
// and IS NOT NULL alike. The shape checks the type of that node and not its text.
constexpr TCVLNodeShape kIsNull{.Title = "IS NULL",
                                .Types = {ttEXTBINARY},
                                .Operations = kIsNullOps,
                                .Slots = kIsNullSlots,
                                .Required = 2};

constexpr TCVLTokenOperator kContainsOps[] = {toCONTAINS, toCONTAINSANY, toNOTCONTAINS, toNOTCONTAINSANY};
constexpr TCVLSlotShape kContainsSlots[] = {
    CVL_SLOT(kExtBinaryValue, {kExpr}, kSet, "the searched value"),
    CVL_SLOT(kContainsWords, {kExpr}, kSet, "the words"),
};
constexpr TCVLNodeShape kContains{.Title = "CONTAINS",
                                  .Types = {ttEXTBINARY},
                                  .Operations = kContainsOps,
                                  .Slots = kContainsSlots,
                                  .Required = 2};

// ---- Built-in function calls ----

constexpr TCVLTokenOperator kNoArgumentOps[] = {toABORTED,      toCURCOMPUTER,    toCURDATABASE, toCURGUID,
                                                toCURSESSIONID, toCURUSER,        toCURVERSION,  toERRORCODE,
                                                toERRORMSG,     toLOADINGUPDATES, toOPERATION,   toPI};
// The shape has neither slots nor Rest, so a call with one argument is refused. Moving an
// operation from here to another list changes which trees pass: an operation belongs in the list
// whose slot counts its node really has.
constexpr TCVLNodeShape kNoArgumentCall{
    .Title = "Call without arguments", .Types = {ttFUNCREF}, .Operations = kNoArgumentOps};

constexpr TCVLTokenOperator kOneArgumentOps[] = {toABS,
                                                 toACOS,
                                                 toASIN,
                                                 toATAN,
                                                 toAVG,
                                                 toCARDINALITY,
                                                 toCEILING,
                                                 toCOS,
                                                 toCOT,
                                                 toCOUNT,
                                                 toDEGREES,
                                                 toEXISTS,
                                                 toEXP,
                                                 toEXTRACTDAY,
                                                 toEXTRACTDAYOFWEEK,
                                                 toEXTRACTDAYOFYEAR,
                                                 toEXTRACTHOUR,
                                                 toEXTRACTMINUTE,
                                                 toEXTRACTMONTH,
                                                 toEXTRACTMSECOND,
                                                 toEXTRACTSECOND,
                                                 toEXTRACTWEEK,
                                                 toEXTRACTYEAR,
                                                 toFLOOR,
                                                 toLENGTH,
                                                 toLOG,
                                                 toLOG10,
                                                 toLOWER,
                                                 toMAX,
                                                 toMIN,
                                                 toRADIANS,
                                                 toRUNSUM,
                                                 toSIGN,
                                                 toSIN,
                                                 toSQRT,
                                                 toSTDDEV,
                                                 toSUM,
                                                 toSUMSQUARE,
                                                 toTAN,
                                                 toUPPER};
constexpr TCVLSlotShape kOneArgumentSlots[] = {CVL_SLOT(kCallValue, {kExpr}, kSet, "the argument")};
// The argument can be a sub-query, as EXISTS needs, because kExpr includes ttQUERY. DISTINCT in an
// aggregate is a number in TokenID and takes no slot. Since Kind is not set here, that number
// plays no part in choosing the shape.
constexpr TCVLNodeShape kOneArgumentCall{
    .Title = "Call of one argument",
    .Types = {ttFUNCREF},
    .Operations = kOneArgumentOps,
    .Slots = kOneArgumentSlots,
    .Required = 1,
    .Notes = "The aggregates keep DISTINCT in TokenID (1); EXTRACT's field is the operation."};

constexpr TCVLTokenOperator kOptionalArgumentOps[] = {toRAND, toINTRANS};
constexpr TCVLSlotShape kOptionalArgumentSlots[] = {
    CVL_SLOT(kCallValue, {kExpr}, kSet, "the argument (missing without one)")};
// No Required is given, so the node has either no argument or one. The slot is kSet: a call
// without an argument must have an empty argument list and not a single null.
constexpr TCVLNodeShape kOptionalArgumentCall{.Title = "Call of an optional argument",
                                              .Types = {ttFUNCREF},
                                              .Operations = kOptionalArgumentOps,
                                              .Slots = kOptionalArgumentSlots};

constexpr TCVLTokenOperator kDateTimeOps[] = {toCURDATE, toCURTIME, toCURTIMESTAMP};
constexpr TCVLSlotShape kDateTimeSlots[] = {
    TCVLSlotShape{"0", 0, {ttCONST}, kSet, "the constant UTC (missing without it)"}};
// UTC is kept as a constant node in the one slot and not as a flag. A call without it has no
// arguments, so the argument count tells local from UTC before the slot is read.
constexpr TCVLNodeShape kDateTimeCall{.Title = "Current date and time",
                                      .Types = {ttFUNCREF},
                                      .Operations = kDateTimeOps,
                                      .Slots = kDateTimeSlots};

constexpr TCVLTokenOperator kTwoArgumentOps[] = {toATAN2,  toCONCAT, toLASTIDENTITY, toLEFT,      toNULLIF,
                                                 toOCCURS, toPOS,    toPOWER,        toREPEATSTR, toRIGHT};
// The two places have no constants because what they mean depends on the operation, so they carry
// plain numbers as names. The order is that of the text and not one common to the ten functions;
// code that handles one of them must know which argument comes first in its own syntax.
constexpr TCVLSlotShape kTwoArgumentSlots[] = {
    TCVLSlotShape{"0", 0, kExpr, kSet, "the first argument as written"},
    TCVLSlotShape{"1", 1, kExpr, kSet, "the second argument"},
};
constexpr TCVLNodeShape kTwoArgumentCall{.Title = "Call of two arguments",
                                         .Types = {ttFUNCREF},
                                         .Operations = kTwoArgumentOps,
                                         .Slots = kTwoArgumentSlots,
                                         .Required = 2};

constexpr TCVLTokenOperator kSecondOptionalOps[] = {toLIST, toQUOTEDSTR, toROUND, toTRUNCATE};
constexpr TCVLSlotShape kSecondOptionalSlots[] = {
    CVL_SLOT(kCallValue, {kExpr}, kSet, "the value"),
    CVL_SLOT(kListSeparator, {kExpr}, kSet, "the separator, quote or places (missing when not written)"),
};
// The second slot means something different by operation: a separator for LIST, a quote for
// QUOTEDSTR and a number of places for ROUND and TRUNCATE. It carries the name kListSeparator for
// the four of them. When the argument is not written, the node stops after slot 0, so the slot is
// never null.
constexpr TCVLNodeShape kSecondOptionalCall{.Title = "Call with an optional second argument",
                                            .Types = {ttFUNCREF},
                                            .Operations = kSecondOptionalOps,
                                            .Slots = kSecondOptionalSlots,
                                            .Required = 1,
                                            .Notes = "LIST keeps DISTINCT (1) and ORDERED (2) in TokenID."};

constexpr TCVLTokenOperator kSubstringOps[] = {toSUBSTRING};
constexpr TCVLSlotShape kSubstringSlots[] = {
    CVL_SLOT(kSubstringValue, {kExpr}, kSet, "the value"),
    CVL_SLOT(kSubstringStart, {kExpr}, kSet, "the start"),
    CVL_SLOT(kSubstringLength, {kExpr}, kSet, "the length (missing without FOR)"),
};
// Without FOR the node has two arguments and not three with a null. Reading kSubstringLength needs
// a look at the argument count first.
constexpr TCVLNodeShape kSubstringCall{.Title = "SUBSTRING",
                                       .Types = {ttFUNCREF},
                                       .Operations = kSubstringOps,
                                       .Slots = kSubstringSlots,
                                       .Required = 2};

constexpr TCVLTokenOperator kThreeArgumentOps[] = {toIIF, toIFNULL, toREPLACE};
// One set of constants serves three functions, so the names fit IF alone. For REPLACE the text
// that is searched comes last: replacing 'a' by 'b' in column c gives 'a' at kIfCondition, 'b' at
// kIfThen and c at kIfElse.
constexpr TCVLSlotShape kThreeArgumentSlots[] = {
    CVL_SLOT(kIfCondition, {kExpr}, kSet, "IF: the condition; IFNULL: the value; REPLACE: the text sought"),
    CVL_SLOT(kIfThen, {kExpr}, kSet, "the value THEN; REPLACE: the replacement"),
    CVL_SLOT(kIfElse, {kExpr}, kSet, "the value ELSE; REPLACE: the text searched"),
};
constexpr TCVLNodeShape kThreeArgumentCall{.Title = "IF, IFNULL and REPLACE",
                                           .Types = {ttFUNCREF},
                                           .Operations = kThreeArgumentOps,
                                           .Slots = kThreeArgumentSlots,
                                           .Required = 3};

constexpr TCVLTokenOperator kListCallOps[] = {toCOALESCE, toUDF, toCASEOPTION, toCASERESULT};
constexpr TCVLSlotShape kArgumentItem = Item(kExpr, kSet, "an argument");
// Two different nodes carry toCASEOPTION and toCASERESULT. In a CASE expression they are of type
// ttFUNCREF and fit this shape; in a CASE statement they are of type ttCLAUSE and fit the branch
// lists further down. Selects compares the type before the operation, so the two do not mix.
constexpr TCVLNodeShape kListCall{
    .Title = "COALESCE, user function calls, CASE lists",
    .Types = {ttFUNCREF},
    .Operations = kListCallOps,
    .Rest = &kArgumentItem,
    .Notes = "A user function call (toUDF) has its Name; the two CASE lists hold one slot per branch."};

constexpr TCVLTokenOperator kCaseOps[] = {toICASE};
// The two lists run in parallel and are matched by position. CASE WHEN a THEN 1 WHEN b THEN 2 END
// has the options a, b and the catch-all, and the results 1, 2 and NULL, three on each side. The
// shape checks each list by itself and does not compare their lengths, so code that adds a branch
// must add to both.
constexpr TCVLSlotShape kCaseSlots[] = {
    CVL_SLOT(kCaseOptions, {ttFUNCREF}, kSet, "toCASEOPTION: the conditions, the catch-all last"),
    CVL_SLOT(kCaseResults, {ttFUNCREF}, kSet, "toCASERESULT: the result of each option"),
};
constexpr TCVLNodeShape kCaseCall{
    .Title = "CASE expression",
    .Types = {ttFUNCREF},
    .Operations = kCaseOps,
    .Slots = kCaseSlots,
    .Required = 2,
    .Notes =
        "A simple CASE compares a copy of its operand in each option (toEQ); without ELSE the "
        "catch-all's result is NULL."};

constexpr TCVLTokenOperator kCastOps[] = {toCAST};
// The last four slots are those ParseFormatting adds, in its order and with a null for an option
// that is not written, so a plain CAST has six arguments too. The time format carries AM and PM as
// two extra arguments of its own: a constant format has two arguments in all, and a column
// reference has four, its own two and then the texts.
constexpr TCVLSlotShape kCastSlots[] = {
    CVL_SLOT(kCastValue, {kExpr}, kSet, "the value"),
    CVL_SLOT(kCastType, {ttDATATYPE}, kSet, "the target type"),
    CVL_SLOT(kCastDateFormat, {kExpr}, kEmpty, "DATE FORMAT value"),
    CVL_SLOT(kCastTimeFormat, {kExpr}, kEmpty, "TIME FORMAT value; its last two slots are AM and PM", nullptr,
             2),
    CVL_SLOT(kCastDecimalChar, {kExpr}, kEmpty, "DECIMAL CHAR value"),
    CVL_SLOT(kCastBooleanLiterals, {ttCLAUSE}, kEmpty, "BOOLEAN literals", &kBooleanLiterals),
};
constexpr TCVLNodeShape kCastCall{
    .Title = "CAST", .Types = {ttFUNCREF}, .Operations = kCastOps, .Slots = kCastSlots, .Required = 6};

constexpr TCVLTokenOperator kTrimOps[] = {toTRIMBOTH, toTRIMLEADING, toTRIMTRAILING};
// The characters come before the value, although the functions of one argument have their value at
// slot 0. LTRIM, RTRIM and ALLTRIM also fill slot 0, with a blank, so the value stands at slot 1
// for the three operations alike.
constexpr TCVLSlotShape kTrimSlots[] = {
    CVL_SLOT(kTrimCharacters, {kExpr}, kSet, "the characters to trim (a blank for LTRIM, RTRIM, ALLTRIM)"),
    CVL_SLOT(kTrimValue, {kExpr}, kSet, "the value"),
};
constexpr TCVLNodeShape kTrimCall{
    .Title = "TRIM", .Types = {ttFUNCREF}, .Operations = kTrimOps, .Slots = kTrimSlots, .Required = 2};

constexpr TCVLTokenOperator kCursorCallOps[] = {toBOF, toCOLCOUNT, toEOF, toROWCOUNT, toSENSITIVE};
constexpr TCVLSlotShape kCursorCallSlots[] = {CVL_SLOT(kCallCursor, {ttCURSORREF}, kSet, "the cursor")};
// The cursor is a name node of type ttCURSORREF and not an expression, which is why these calls
// have a shape apart from the other calls of one argument. ttCURSORREF is not in kExpr, so
// kOneArgumentCall would refuse it.
constexpr TCVLNodeShape kCursorCall{.Title = "Call on a cursor",
                                    .Types = {ttFUNCREF},
                                    .Operations = kCursorCallOps,
                                    .Slots = kCursorCallSlots,
                                    .Required = 1};

constexpr TCVLTokenOperator kColumnNameOps[] = {toCOLNAME};
constexpr TCVLSlotShape kColumnNameSlots[] = {
    CVL_SLOT(kCallCursor, {ttCURSORREF}, kSet, "the cursor"),
    CVL_SLOT(kColumnNameIndex, {kExpr}, kSet, "the column number"),
};
// Shares slot 0 with the other calls on a cursor and adds the column number. Both are required, so
// the node has exactly two arguments.
constexpr TCVLNodeShape kColumnNameCall{.Title = "COLUMNNAME",
                                        .Types = {ttFUNCREF},
                                        .Operations = kColumnNameOps,
                                        .Slots = kColumnNameSlots,
                                        .Required = 2};

constexpr TCVLTokenOperator kStatementCallOps[] = {toROWSAFFECTED, toSTMTRESULT};
constexpr TCVLSlotShape kStatementCallSlots[] = {
    CVL_SLOT(kCallStatement, {ttSTATEMENTREF}, kSet, "the statement")};
constexpr TCVLNodeShape kStatementCall{.Title = "Call on a statement",
                                       .Types = {ttFUNCREF},
                                       .Operations = kStatementCallOps,
                                       .Slots = kStatementCallSlots,
                                       .Required = 1};

// ---- Data types ----

constexpr TCVLSlotShape kDataTypeSlots[] = {
    CVL_SLOT(kDataTypeLength, {kExpr}, kEmpty, "length, or precision of DECIMAL and FLOAT"),
    CVL_SLOT(kDataTypeCollation, kExpr + Types{ttCOLLATIONREF}, kEmpty,
             "scale of DECIMAL and FLOAT, or the collation of a character type"),
};
// The slot count varies by type as ParseDataType writes it. FLOAT has no arguments, FLOAT(10) one,
// FLOAT(10, 2) two. CHAR gets the constant 1 as its length and a null collation, CHAR(5) gets 5
// and null, and BYTE(5) gets one argument, as it takes no collation. No Required is set, so
// readers must look at the count and at DataType before using a slot.
constexpr TCVLNodeShape kDataType{
    .Title = "Data type",
    .Types = {ttDATATYPE},
    .Slots = kDataTypeSlots,
    .Notes =
        "DataType and SubType are set; TokenConstant is the first word as written. Slots by type: "
        "DECIMAL 2 (both empty without parentheses), FLOAT 0 to 2, character types 2, CLOB and GUID 2 "
        "(no length), byte types 1, the others none."};

// ---- Queries ----

constexpr TCVLSlotShape kSelectColumnSlots[] = {
    CVL_SLOT(kSelectColumnExpression, {kExpr}, kSet, "the expression")};
// The alias and the text of the expression are fields of the node, not arguments, so the single
// slot is the expression. The column is of type ttSELECTCOLUMN, while items of GROUP BY and ORDER
// BY are of type ttSELECTCOLUMNREF and have their own shape.
constexpr TCVLNodeShape kSelectColumn{
    .Title = "Select column",
    .Types = {ttSELECTCOLUMN},
    .Slots = kSelectColumnSlots,
    .Required = 1,
    .Notes = "TokenConstant is the expression's text, CorrelationName the alias."};

// A GROUP BY item has two slots and an ORDER BY item three. The direction slot is beyond Required
// and kEmpty as well, so it may be absent or null. Code that reads the direction has to allow for
// both.
constexpr TCVLSlotShape kItemSlots[] = {
    CVL_SLOT(kItemExpression, {kExpr}, kSet, "the expression"),
    CVL_SLOT(kItemCollate, {ttCLAUSE}, kEmpty, "COLLATE clause"),
    CVL_SLOT(kItemDirection, {ttCLAUSE}, kEmpty, "ASC or DESC clause (ORDER BY only)"),
};
constexpr TCVLNodeShape kItem{
    .Title = "GROUP BY or ORDER BY item", .Types = {ttSELECTCOLUMNREF}, .Slots = kItemSlots, .Required = 2};

constexpr TCVLTokenOperator kDirectionOps[] = {toASC,     toDESC,     toNOJOINOPTIMIZE, toJOINOPTIMIZECOSTS,
                                               toCASCADE, toRESTRICT, toSETNULL,        toSETDEFAULT};
// The operation is the whole content of these clauses, as there are no slots. The shape is free
// and gathers words of several statements; the slots that hold such clauses name no shape and
// reach it through the search.
constexpr TCVLNodeShape kWordClause{.Title = "Word clause",
                                    .Types = {ttCLAUSE},
                                    .Operations = kDirectionOps,
                                    .Notes =
                                        "ASC, DESC, the join hints NOJOINOPTIMIZE and JOINOPTIMIZECOSTS, "
                                        "the reference rules CASCADE, RESTRICT, SET NULL, SET DEFAULT."};

constexpr TCVLTokenOperator kRangeOps[] = {toRANGE};
constexpr TCVLSlotShape kRangeSlots[] = {
    CVL_SLOT(kRangeFirst, {kExpr}, kSet, "the first row"),
    CVL_SLOT(kRangeLast, {kExpr}, kEmpty, "the last row (empty without TO)"),
};
// Both slots are there even without TO, where the second is null. The first row is required, so a
// RANGE clause with a null first slot is refused.
constexpr TCVLNodeShape kRange{.Title = "RANGE clause",
                               .Types = {ttCLAUSE},
                               .Operations = kRangeOps,
                               .Slots = kRangeSlots,
                               .Required = 2};

constexpr TCVLTokenOperator kThresholdOps[] = {toJOININDEXTHRESHHOLD};
constexpr TCVLSlotShape kThresholdSlots[] = {CVL_SLOT(kThresholdValue, {kExpr}, kSet, "the threshold")};
constexpr TCVLNodeShape kThreshold{.Title = "JOININDEXTHRESHHOLD clause",
                                   .Types = {ttCLAUSE},
                                   .Operations = kThresholdOps,
                                   .Slots = kThresholdSlots,
                                   .Required = 1};

constexpr TCVLTokenOperator kJoinOps[] = {toINNERJOIN, toLEFTOUTERJOIN, toRIGHTOUTERJOIN, toCROSSJOIN};
constexpr TCVLSlotShape kJoinConditionItem = Item(kExpr, kSet, "an ON condition, from kJoinCondition on");
// A join may have several conditions, one per argument, or none as in a cross join; the shape does
// not count them by operation. TargetToken is a link that CheckTreeShapes does not follow. The
// joined table is checked as an item of the FROM list instead, and following the link as well
// would check it twice.
constexpr TCVLNodeShape kJoin{
    .Title = "Join",
    .Types = {ttJOIN},
    .Operations = kJoinOps,
    .Rest = &kJoinConditionItem,
    .Notes = "TargetToken is the joined FROM table; a cross join has no condition."};

// The two clauses are required even when they are empty, so code may add a condition or a join
// without first creating the list. The derived query is null for a table that is named. It has no
// shape of its own in the slot, so the query is checked like any free ttQUERY node.
constexpr TCVLSlotShape kTableRefSlots[] = {
    CVL_SLOT(kTableDerivedQuery, {ttQUERY}, kEmpty, "the query of a derived table"),
    CVL_SLOT(kTableConditions, {ttCLAUSE}, kSet, "conditions attached to the table", &kValueList),
    CVL_SLOT(kTableJoins, {ttCLAUSE}, kSet, "the joins that start at the table", &kJoinList),
};
constexpr TCVLNodeShape kTableRef{
    .Title = "FROM table",
    .Types = {ttTABLEREF},
    .Slots = kTableRefSlots,
    .Required = 3,
    .Notes = "Operation toDERIVED for a derived table; CorrelationName is the alias."};

constexpr TCVLSlotShape kHintItem = Item({ttCLAUSE}, kSet,
                                         "RANGE, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS, "
                                         "JOININDEXTHRESHHOLD, each at most once, in that order");
// The places are fixed, so a clause that is not written leaves a null and does not shift the ones
// behind it. Slots 3 and 4 must be null in a query: they are used by the query nodes of INSERT and
// UPDATE, which keep the same numbering. The first two slots hold a clause even when there is no
// set operator before the query.
constexpr TCVLSlotShape kQuerySlots[] = {
    CVL_SLOT(kQueryHead, {ttCLAUSE}, kSet, "an empty clause", &kEmptyClause),
    CVL_SLOT(kQuerySetOperation, {ttCLAUSE}, kSet, "the set operator before this query (toNONE: none)",
             &kEmptyClause),
    CVL_SLOT(kQuerySelectList, {ttCLAUSE}, kSet, "the select list", &kSelectList),
    CVL_SLOT(kQueryValues, kNothing, kEmpty, "(DML only)"),
    CVL_SLOT(kQuerySource, kNothing, kEmpty, "(DML only)"),
    CVL_SLOT(kQueryInto, {ttCLAUSE}, kEmpty, "INTO targets", &kValueList),
    CVL_SLOT(kQueryFrom, {ttCLAUSE}, kEmpty, "FROM tables", &kFromList),
    CVL_SLOT(kQueryWhere, {ttCLAUSE}, kEmpty, "WHERE", &kCondition),
    CVL_SLOT(kQueryGroupBy, {ttCLAUSE}, kEmpty, "GROUP BY items", &kItemList),
    CVL_SLOT(kQueryHaving, {kExpr}, kEmpty, "the HAVING condition"),
    CVL_SLOT(kQueryNext, {ttQUERY}, kEmpty, "the next query of a set operation"),
    CVL_SLOT(kQueryOrderBy, {ttCLAUSE}, kEmpty, "ORDER BY items", &kItemList),
};
// Arguments from place 12 on are optimizer hints, checked against Rest. Each is a free clause and
// is matched by its operation to kWordClause, kRange or kThreshold. The order and the "at most
// once" in the item's text are descriptions, not something Misfit tests. A set operation is a
// chain: each query holds the next one at kQueryNext.
constexpr TCVLNodeShape kQuery{
    .Title = "Query",
    .Types = {ttQUERY},
    .Slots = kQuerySlots,
    .Required = kQueryFixedSlots,
    .Rest = &kHintItem,
    .Notes =
        "SELECT and TABLE (TABLE t is SELECT * FROM t). TokenConstant holds the text of a sub-query; "
        "the validater sets toCORRELATED or toUNCORRELATED."};

// ---- INSERT, UPDATE, DELETE ----

constexpr TCVLSlotShape kInsertQuerySlots[] = {
    CVL_SLOT(kQueryHead, {ttCLAUSE}, kSet, "an empty clause", &kEmptyClause),
    CVL_SLOT(kQuerySetOperation, {ttCLAUSE}, kSet, "an empty clause", &kEmptyClause),
    CVL_SLOT(kDmlColumns, {ttCLAUSE}, kSet, "the column list (empty clause without one)", &kColumnRefList),
    CVL_SLOT(kDmlValues, {ttCLAUSE}, kSet, "the VALUES rows", &kValueList),
    CVL_SLOT(kDmlSource, {ttQUERY}, kEmpty, "the query of INSERT ... SELECT"),
    CVL_SLOT(kQueryInto, kNothing, kEmpty, "-"),
    CVL_SLOT(kDmlTable, {ttCLAUSE}, kSet, "the target table", &kDmlTargetClause),
};
// Also of type ttQUERY but not free, so it is accepted only below an INSERT node, whose slot names
// it. Its places run parallel to those of a SELECT: the column list stands at place 2 where a
// query has its select list, and the target table at place 6 where a query has FROM. A plain query
// there would fail on its select list items.
constexpr TCVLNodeShape kInsertQuery{.Title = "INSERT's query node",
                                     .Types = {ttQUERY},
                                     .Free = false,
                                     .Slots = kInsertQuerySlots,
                                     .Required = kDmlSlots};

// One shape serves both statements, so the lists at places 2 and 3 may be null for DELETE. In
// UPDATE they are matched by position: target i gets value i. The table at place 6 and WHERE at
// place 7 are where a query has FROM and WHERE. The shape does not check that the two lists are
// equally long.
constexpr TCVLSlotShape kUpdateQuerySlots[] = {
    CVL_SLOT(kQueryHead, {ttCLAUSE}, kSet, "an empty clause", &kEmptyClause),
    CVL_SLOT(kQuerySetOperation, {ttCLAUSE}, kSet, "an empty clause", &kEmptyClause),
    CVL_SLOT(kDmlColumns, {ttCLAUSE}, kEmpty, "UPDATE: the targets (empty in DELETE)", &kValueList),
    CVL_SLOT(kDmlValues, {ttCLAUSE}, kEmpty, "UPDATE: their values (empty in DELETE)", &kValueList),
    CVL_SLOT(kDmlSource, kNothing, kEmpty, "-"),
    CVL_SLOT(kQueryInto, kNothing, kEmpty, "-"),
    CVL_SLOT(kDmlTable, {ttCLAUSE}, kSet, "the target table", &kDmlTargetClause),
    CVL_SLOT(kDmlWhere, {ttCLAUSE}, kEmpty, "WHERE", &kCondition),
};
// One more slot than INSERT is required, because WHERE is part of the node even if it is null. A
// DELETE without WHERE therefore still has eight arguments at most and a null at place 7.
constexpr TCVLNodeShape kUpdateQuery{.Title = "UPDATE's and DELETE's query node",
                                     .Types = {ttQUERY},
                                     .Free = false,
                                     .Slots = kUpdateQuerySlots,
                                     .Required = kDmlSlots + 1};

constexpr TCVLTokenOperator kInsertOps[] = {toINSERT};
constexpr TCVLSlotShape kInsertSlots[] = {
    CVL_SLOT(kDmlQuery, {ttQUERY}, kSet, "the query-shaped node", &kInsertQuery)};
// The statement node has one argument, the query-shaped node, and naming kInsertQuery in the slot
// is what makes the check use it. Without that name the node would be tried as a free kQuery,
// which wants a select list at place 2 and null at place 3.
constexpr TCVLNodeShape kInsert{.Title = "INSERT",
                                .Types = {ttDYNSTATEMENT},
                                .Operations = kInsertOps,
                                .Slots = kInsertSlots,
                                .Required = 1};

constexpr TCVLTokenOperator kUpdateOps[] = {toUPDATE, toDELETE};
constexpr TCVLSlotShape kUpdateSlots[] = {
    CVL_SLOT(kDmlQuery, {ttQUERY}, kSet, "the query-shaped node", &kUpdateQuery)};
constexpr TCVLNodeShape kUpdate{.Title = "UPDATE and DELETE",
                                .Types = {ttDYNSTATEMENT},
                                .Operations = kUpdateOps,
                                .Slots = kUpdateSlots,
                                .Required = 1};

constexpr TCVLTokenOperator kEmptyTableOps[] = {toEMPTYTABLE};
constexpr TCVLSlotShape kEmptyTableSlots[] = {
    CVL_SLOT(kEmptyTableTable, {ttTABLE}, kSet, "the table"),
    CVL_SLOT(kEmptyTableIgnoreConstraints, {ttCLAUSE}, kEmpty, "IGNORE CONSTRAINTS", &kEmptyClause),
};
// The flag is a clause or null, and the slot must exist either way. The presence of the node is
// what counts, since kEmptyClause has nothing inside it.
constexpr TCVLNodeShape kEmptyTable{.Title = "EMPTY TABLE",
                                    .Types = {ttDYNSTATEMENT},
                                    .Operations = kEmptyTableOps,
                                    .Slots = kEmptyTableSlots,
                                    .Required = 2};

// ---- Names and routines ----

constexpr TCVLNodeShape kName{
    .Title = "Name",
    .Types = kObjectNames + Types{ttAUTHORIZATION, ttBACKUP, ttCOLLATIONREF, ttCOLUMN, ttCONSTRAINT,
                                  ttCURSORREF, ttFILE, ttPARAM, ttPRIVILEGE, ttROWVARIABLE, ttSTATEMENT,
                                  ttSTATEMENTREF, ttUPDATES, ttVARIABLE, ttARRAY},
    .Notes =
        "A name without slots: Name (a table also DatabaseName and SourceName, a temporary table "
        "TokenID 1; a trigger row variable TokenID 0 old, 1 new)."};

constexpr TCVLSlotShape kParamItem = Item({ttPARAM}, kSet, "a parameter");
// A parameter item names no shape. A ttPARAM that has a data type does not fit kName, which allows
// no arguments, and so goes on to kParam in the order of kShapes.
constexpr TCVLNodeShape kParamList{
    .Title = "Parameter list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kParamItem};
constexpr TCVLSlotShape kReturnsSlots[] = {TCVLSlotShape{"0", 0, {ttPARAM}, kSet, "the result parameter"}};
constexpr TCVLNodeShape kReturns{
    .Title = "RETURNS clause", .Types = {ttCLAUSE}, .Free = false, .Slots = kReturnsSlots, .Required = 1};
constexpr TCVLSlotShape kRowItem = Item({ttROWVARIABLE}, kSet, "a row variable (old, new)");
constexpr TCVLNodeShape kRowList{
    .Title = "Trigger rows clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kRowItem};

constexpr TCVLTokenOperator kParamOps[] = {toINPUT, toOUTPUT, toINPUTOUTPUT, toRESULT};
// Required is 1, so the result parameter of RETURNS stops after its type, while the parameters of
// a routine may go on to a description that can be null. The type is kSet and cannot be left out
// by leaving a null.
constexpr TCVLSlotShape kParamSlots[] = {
    CVL_SLOT(kParamType, {ttDATATYPE}, kSet, "the data type"),
    CVL_SLOT(kParamDescription, {kExpr}, kEmpty, "DESCRIPTION (missing in a RETURNS result)"),
};
constexpr TCVLNodeShape kParam{
    .Title = "Parameter", .Types = {ttPARAM}, .Operations = kParamOps, .Slots = kParamSlots, .Required = 1};

// The slots are the same for functions, procedures, scripts, jobs and triggers, with null where a
// part does not apply: rows are for triggers, RETURNS for functions. Place 3 is reserved as null
// and keeps module and body at 4 and 5. The body may be null, as it is for a routine that names an
// external module.
constexpr TCVLSlotShape kRoutineSlotShapes[] = {
    CVL_SLOT(kRoutineParams, {ttCLAUSE}, kSet, "the parameters", &kParamList),
    CVL_SLOT(kRoutineRows, {ttCLAUSE}, kEmpty, "TRIGGER: the old and the new row", &kRowList),
    CVL_SLOT(kRoutineReturns, {ttCLAUSE}, kEmpty, "FUNCTION: RETURNS", &kReturns),
    TCVLSlotShape{"3", 3, kNothing, kEmpty, "-"},
    CVL_SLOT(kRoutineModule, {ttMODULE}, kEmpty, "EXTERNAL NAME module"),
    CVL_SLOT(kRoutineBody, {ttBLOCK}, kEmpty, "the body"),
};
// A ttJOB, ttTRIGGER, ttFUNCTION or ttPROCEDURE node without arguments fits kName instead. That is
// how a DROP, which names an object, and a CREATE, which defines one, can hold the same node type
// in the same slot and both pass.
constexpr TCVLNodeShape kRoutine{
    .Title = "Routine",
    .Types = {ttFUNCTION, ttPROCEDURE, ttSCRIPT, ttJOB, ttTRIGGER},
    .Slots = kRoutineSlotShapes,
    .Required = kRoutineSlots,
    .Notes =
        "The routine entries and CREATE FUNCTION, PROCEDURE, JOB, TRIGGER. A trigger keeps its timing "
        "in the operation (toBEFORE, toAFTER, toERROR, toINSTEADOF) and its event in TokenID."};

// ---- Blocks and procedural statements ----

constexpr TCVLSlotShape kStatementItem = Item({ttCONTROL, ttBLOCK}, kSet, "a statement or a named block");
// Used for three of the four slots of a block: the declarations, the statements and the handler.
// DECLARE nodes are of type ttCONTROL like other statements, so the shape does not keep
// declarations and statements apart. TokenID tells the two kinds of handler from each other.
constexpr TCVLNodeShape kBlockClause{.Title = "Block clause",
                                     .Types = {ttBLOCKCLAUSE},
                                     .Rest = &kStatementItem,
                                     .Notes = "A FINALLY section has TokenID 0, an EXCEPTION section 1."};
constexpr TCVLTokenOperator kBlockOps[] = {toNONE, toNAMED};
constexpr TCVLSlotShape kBlockSlots[] = {
    CVL_SLOT(kBlockDeclarations, {ttBLOCKCLAUSE}, kSet, "the DECLAREs"),
    CVL_SLOT(kBlockStatements, {ttBLOCKCLAUSE}, kSet, "the statements"),
    CVL_SLOT(kBlockReturn, {ttCONTROL}, kEmpty, "RETURN"),
    CVL_SLOT(kBlockHandler, {ttBLOCKCLAUSE}, kEmpty, "FINALLY or EXCEPTION section"),
};
// The four slots exist in both forms, with null for a missing RETURN or handler. Listing toNONE in
// the operations is deliberate work for Selects: a block with an operation other than these two
// finds no shape at all, and the check says so.
constexpr TCVLNodeShape kBlock{
    .Title = "Block",
    .Types = {ttBLOCK},
    .Operations = kBlockOps,
    .Slots = kBlockSlots,
    .Required = 4,
    .Notes = "toNAMED: BEGIN ... END with its label as Name; toNONE: a statement list (IF, CASE, loops)."};

constexpr TCVLSlotShape kDeclareNameItem = Item({ttVARIABLE, ttARRAY, ttSTATEMENT, ttCURSOR}, kSet, "a name");
constexpr TCVLNodeShape kDeclareNameList{
    .Title = "DECLARE names clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kDeclareNameItem};
constexpr TCVLTokenOperator kDeclareOps[] = {toDECLARE};
// Only the names are required. A declaration of cursors or statements has one argument and ends
// there. A declaration of variables goes on with the type, which may not be null, and then the
// array size and the default, which may. The type is given once for the whole list of names.
constexpr TCVLSlotShape kDeclareSlots[] = {
    CVL_SLOT(kDeclareNames, {ttCLAUSE}, kSet, "the names", &kDeclareNameList),
    CVL_SLOT(kDeclareType, {ttDATATYPE}, kSet, "the data type (missing for cursors and statements)"),
    CVL_SLOT(kDeclareArraySize, {kExpr}, kEmpty, "ARRAY [size]"),
    CVL_SLOT(kDeclareDefault, {kExpr}, kEmpty, "DEFAULT value"),
};
constexpr TCVLNodeShape kDeclare{.Title = "DECLARE",
                                 .Types = {ttCONTROL},
                                 .Operations = kDeclareOps,
                                 .Slots = kDeclareSlots,
                                 .Required = 1};

// WITH RETURN and FOR have a slot each, both holding a ttSTATEMENT name, and the FOR slot is the
// one that must be filled. Both places always exist, so the statement is at place 1 even without
// WITH RETURN.
constexpr TCVLSlotShape kCursorSlots[] = {
    CVL_SLOT(kCursorWithReturn, {ttSTATEMENT}, kEmpty, "WITH RETURN"),
    CVL_SLOT(kCursorStatement, {ttSTATEMENT}, kSet, "FOR statement"),
};
constexpr TCVLNodeShape kCursor{.Title = "Declared cursor",
                                .Types = {ttCURSOR},
                                .Slots = kCursorSlots,
                                .Required = 2,
                                .Notes = "TokenID: 0 ASENSITIVE, 1 SENSITIVE, 2 INSENSITIVE."};

constexpr TCVLTokenOperator kBranchOptionOps[] = {toIFOPTION, toCASEOPTION};
constexpr TCVLSlotShape kBranchConditionItem = Item(kExpr, kEmpty, "a condition (empty: ELSE)");
// ELSE is a null condition here. That differs from a CASE expression, whose catch-all is a TRUE
// constant of operation toDEFAULT, so code written for one form cannot be reused for the other
// without change. The conditions pair by position with the statement lists of kBranchBodyList.
constexpr TCVLNodeShape kBranchConditionList{.Title = "IF and CASE conditions",
                                             .Types = {ttCLAUSE},
                                             .Operations = kBranchOptionOps,
                                             .Rest = &kBranchConditionItem};
constexpr TCVLTokenOperator kBranchResultOps[] = {toIFRESULT, toCASERESULT};
constexpr TCVLSlotShape kBranchBodyItem = Item({ttBLOCK}, kSet, "a statement list");
constexpr TCVLNodeShape kBranchBodyList{.Title = "IF and CASE statement lists",
                                        .Types = {ttCLAUSE},
                                        .Operations = kBranchResultOps,
                                        .Rest = &kBranchBodyItem};

constexpr TCVLTokenOperator kBranchOps[] = {toIF, toCASE};
// The two clauses name no shape and are found by operation, toIFOPTION or toCASEOPTION and
// toIFRESULT or toCASERESULT. IF a THEN .. ELSE .. END IF has two conditions, a and null, and two
// statement lists. Nothing here compares the lengths or ties the operation of the lists to that of
// the statement.
constexpr TCVLSlotShape kBranchSlots[] = {
    CVL_SLOT(kBranchConditions, {ttCLAUSE}, kSet, "the conditions"),
    CVL_SLOT(kBranchBodies, {ttCLAUSE}, kSet, "the statement lists"),
};
constexpr TCVLNodeShape kBranch{.Title = "IF and CASE statements",
                                .Types = {ttCONTROL},
                                .Operations = kBranchOps,
                                .Slots = kBranchSlots,
                                .Required = 2};

constexpr TCVLTokenOperator kLoopOps[] = {toLOOP};
constexpr TCVLSlotShape kLoopSlots[] = {CVL_SLOT(kLoopBody, {ttBLOCK}, kSet, "the body")};
constexpr TCVLNodeShape kLoop{.Title = "LOOP",
                              .Types = {ttCONTROL},
                              .Operations = kLoopOps,
                              .Slots = kLoopSlots,
                              .Required = 1,
                              .Notes = "Name is the label."};
constexpr TCVLTokenOperator kWhileOps[] = {toWHILE};
// The order follows the text of the statement. WHILE has its condition at 0 and its body at 1,
// while REPEAT, whose condition comes after UNTIL, has the body at 0. Code that treats the loops
// alike must use the constant of the loop at hand and not a common number.
constexpr TCVLSlotShape kWhileSlots[] = {
    CVL_SLOT(kWhileCondition, {kExpr}, kSet, "the condition"),
    CVL_SLOT(kWhileBody, {ttBLOCK}, kSet, "the body"),
};
constexpr TCVLNodeShape kWhile{.Title = "WHILE",
                               .Types = {ttCONTROL},
                               .Operations = kWhileOps,
                               .Slots = kWhileSlots,
                               .Required = 2,
                               .Notes = "Name is the label."};
constexpr TCVLTokenOperator kRepeatOps[] = {toREPEAT};
constexpr TCVLSlotShape kRepeatSlots[] = {
    CVL_SLOT(kRepeatBody, {ttBLOCK}, kSet, "the body"),
    CVL_SLOT(kRepeatCondition, {kExpr}, kSet, "UNTIL condition"),
};
constexpr TCVLNodeShape kRepeat{.Title = "REPEAT",
                                .Types = {ttCONTROL},
                                .Operations = kRepeatOps,
                                .Slots = kRepeatSlots,
                                .Required = 2,
                                .Notes = "Name is the label."};

constexpr TCVLTokenOperator kBareControlOps[] = {toABORT, toITERATE, toLEAVE, toRETRY, toROLLBACK};
// The label of ITERATE and LEAVE is the Name of the node, just as the loop keeps its label in
// Name, so no argument links the two. An argument on one of these nodes is refused.
constexpr TCVLNodeShape kBareControl{.Title = "Statements without slots",
                                     .Types = {ttCONTROL},
                                     .Operations = kBareControlOps,
                                     .Notes = "ITERATE and LEAVE name their label in Name."};

constexpr TCVLTokenOperator kValueControlOps[] = {toRETURN,       toSETCACHE,    toSETLOGMSG,
                                                  toSETSTATUSMSG, toSETPROGRESS, toLOGEVENT};
constexpr TCVLSlotShape kValueControlSlots[] = {CVL_SLOT(kControlValue, {kExpr}, kSet, "the value")};
// Each of the six has exactly one value, RETURN included, so a RETURN node without arguments does
// not fit. What the statement means beyond the operation, such as the cache or the severity of a
// log entry, is in TokenID, which does not take part in the choice of this shape.
constexpr TCVLNodeShape kValueControl{
    .Title = "Statements of one value",
    .Types = {ttCONTROL},
    .Operations = kValueControlOps,
    .Slots = kValueControlSlots,
    .Required = 1,
    .Notes =
        "RETURN, SET STATEMENT/PROCEDURE CACHE (TokenID 2 or 8), SET LOG/STATUS MESSAGE, SET PROGRESS, "
        "LOG EVENT (TokenID 0 information, 1 warning, 2 error)."};

constexpr TCVLTokenOperator kCallOps[] = {toCALL};
constexpr TCVLSlotShape kCallSlots[] = {CVL_SLOT(kCallProcedure, {ttPROCREF}, kSet, "the procedure")};
constexpr TCVLNodeShape kCall{
    .Title = "CALL", .Types = {ttCONTROL}, .Operations = kCallOps, .Slots = kCallSlots, .Required = 1};
// CALL holds one ttPROCREF, and the arguments of the procedure hang below that and not below CALL.
// The items are the same expressions that user function calls take, so kArgumentItem is used for
// both.
constexpr TCVLNodeShape kProcRef{
    .Title = "Procedure reference", .Types = {ttPROCREF}, .Rest = &kArgumentItem};

constexpr TCVLTokenOperator kRaiseOps[] = {toRAISE};
constexpr TCVLSlotShape kRaiseSlots[] = {
    CVL_SLOT(kRaiseCode, {kExpr}, kEmpty, "CODE (empty: pass the error on)"),
    CVL_SLOT(kRaiseMessage, {kExpr}, kEmpty, "MESSAGE"),
};
// Both slots exist in each form. A bare RAISE, which passes the current error on, has two nulls,
// and that pair of nulls is how it is recognized.
constexpr TCVLNodeShape kRaise{
    .Title = "RAISE", .Types = {ttCONTROL}, .Operations = kRaiseOps, .Slots = kRaiseSlots, .Required = 2};

// Target and value are the left and right links, so the clause has no arguments. Misfit insists on
// both. SET and the parameters of MIGRATE name this shape from their items, which is needed
// because the clause has no operation that the search could use.
constexpr TCVLNodeShape kAssignment{
    .Title = "Assignment or pair clause",
    .Types = {ttCLAUSE},
    .Free = false,
    .Operands = TCVLOperands::Both,
    .Notes = "The target (or name) is the left operand, the value the right."};
// Pair is the loosest rule for operands: Misfit accepts both links, one or none. With two columns
// and one value, the second pair has a left operand and no right one. The rule has a second effect
// in CheckTreeShapes, where the operands of such a clause are treated as dynamic names, so a
// constant among them may still have the slots of a column reference.
constexpr TCVLNodeShape kPair{.Title = "Column and value pair clause",
                              .Types = {ttCLAUSE},
                              .Free = false,
                              .Operands = TCVLOperands::Pair,
                              .Notes =
                                  "The column is the left operand, the value the right; either may be "
                                  "missing when the lists differ in length."};
constexpr TCVLSlotShape kAssignmentItem = Item({ttCLAUSE}, kSet, "an assignment", &kAssignment);
constexpr TCVLTokenOperator kSetOps[] = {toSET};
constexpr TCVLNodeShape kSetStatement{
    .Title = "SET", .Types = {ttCONTROL}, .Operations = kSetOps, .Rest = &kAssignmentItem};
constexpr TCVLSlotShape kPairItem = Item({ttCLAUSE}, kSet, "a pair", &kPair);
constexpr TCVLNodeShape kPairList{
    .Title = "Pair list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kPairItem};

// The last argument marks the items as dynamic names. A table name may be written as a column
// reference and then be turned into a constant in place, which leaves its two reference slots
// behind. As a plain kConstant such a node would be refused for having arguments; the mark tells
// Misfit to overlook them.
constexpr TCVLSlotShape kTransactionTableItem = Item(kExpr, kSet, "a table name expression", nullptr, true);
constexpr TCVLNodeShape kTransactionTables{
    .Title = "Transaction tables clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kTransactionTableItem};
constexpr TCVLTokenOperator kStartOps[] = {toSTARTTRANS};
constexpr TCVLSlotShape kStartSlots[] = {
    CVL_SLOT(kStartTables, {ttCLAUSE}, kEmpty, "ON TABLES", &kTransactionTables),
    CVL_SLOT(kStartTimeout, {kExpr}, kEmpty, "TIMEOUT"),
};
// Both slots exist even for a bare START TRANSACTION, where they are null. A null table clause and
// one without items are both accepted, so readers should be ready for either.
constexpr TCVLNodeShape kStart{.Title = "START TRANSACTION",
                               .Types = {ttCONTROL},
                               .Operations = kStartOps,
                               .Slots = kStartSlots,
                               .Required = 2};

constexpr TCVLTokenOperator kUseOps[] = {toUSEDB};
constexpr TCVLSlotShape kUseSlots[] = {CVL_SLOT(kUseDatabase, {ttDATABASE}, kEmpty, "the database")};
constexpr TCVLNodeShape kUse{
    .Title = "USE", .Types = {ttCONTROL}, .Operations = kUseOps, .Slots = kUseSlots, .Required = 1};
constexpr TCVLTokenOperator kCommitOps[] = {toCOMMIT};
constexpr TCVLSlotShape kCommitSlots[] = {
    CVL_SLOT(kCommitNoFlush, {ttCLAUSE}, kEmpty, "NO FLUSH", &kEmptyClause)};
constexpr TCVLNodeShape kCommit{
    .Title = "COMMIT", .Types = {ttCONTROL}, .Operations = kCommitOps, .Slots = kCommitSlots, .Required = 1};

constexpr TCVLTokenOperator kExecuteOps[] = {toEXECUTE, toEXECUTEIMMEDIATE};
// One slot serves both operations, so its kinds are the sum of what either may hold: a statement
// reference for EXECUTE, an expression for EXECUTE IMMEDIATE. The check does not tie the kind to
// the operation. The USING clause is kSet and has no items when no values are given.
constexpr TCVLSlotShape kExecuteSlots[] = {
    CVL_SLOT(kExecuteStatement, kExpr + Types{ttSTATEMENTREF}, kSet,
             "EXECUTE: the statement; IMMEDIATE: the statement text"),
    CVL_SLOT(kExecuteUsing, {ttCLAUSE}, kSet, "USING values", &kValueList),
};
constexpr TCVLNodeShape kExecute{.Title = "EXECUTE",
                                 .Types = {ttCONTROL},
                                 .Operations = kExecuteOps,
                                 .Slots = kExecuteSlots,
                                 .Required = 2};
constexpr TCVLTokenOperator kPrepareOps[] = {toPREPARE};
constexpr TCVLSlotShape kPrepareSlots[] = {
    CVL_SLOT(kPrepareStatement, {ttSTATEMENTREF}, kSet, "the statement"),
    CVL_SLOT(kPrepareText, {kExpr}, kSet, "FROM text"),
};
constexpr TCVLNodeShape kPrepare{.Title = "PREPARE",
                                 .Types = {ttCONTROL},
                                 .Operations = kPrepareOps,
                                 .Slots = kPrepareSlots,
                                 .Required = 2};
constexpr TCVLTokenOperator kUnprepareOps[] = {toUNPREPARE};
// Uses the constant of PREPARE, since the statement reference is at place 0 in both. A change to
// the slots of PREPARE has to keep that place, or the compile-time check fails for one of the two.
constexpr TCVLSlotShape kUnprepareSlots[] = {
    CVL_SLOT(kPrepareStatement, {ttSTATEMENTREF}, kSet, "the statement")};
constexpr TCVLNodeShape kUnprepare{.Title = "UNPREPARE",
                                   .Types = {ttCONTROL},
                                   .Operations = kUnprepareOps,
                                   .Slots = kUnprepareSlots,
                                   .Required = 1};

constexpr TCVLTokenOperator kCursorOps[] = {toCLOSE, toREFRESH, toDELETECURSOR};
constexpr TCVLSlotShape kCursorOnlySlots[] = {CVL_SLOT(kCursorRef, {ttCURSORREF}, kSet, "the cursor")};
constexpr TCVLNodeShape kCursorStatement{.Title = "CLOSE, REFRESH, DELETE FROM cursor",
                                         .Types = {ttCONTROL},
                                         .Operations = kCursorOps,
                                         .Slots = kCursorOnlySlots,
                                         .Required = 1};
constexpr TCVLTokenOperator kOpenOps[] = {toOPEN};
constexpr TCVLSlotShape kOpenSlots[] = {
    CVL_SLOT(kCursorRef, {ttCURSORREF}, kSet, "the cursor"),
    CVL_SLOT(kOpenUsing, {ttCLAUSE}, kSet, "USING values", &kValueList),
};
constexpr TCVLNodeShape kOpen{
    .Title = "OPEN", .Types = {ttCONTROL}, .Operations = kOpenOps, .Slots = kOpenSlots, .Required = 2};
// The position is missing and not null for NEXT, PRIOR, FIRST, LAST and the default, so such a
// clause has no arguments. The direction itself is in TokenID, and the number there says whether
// slot 0 may be read.
constexpr TCVLSlotShape kOrientationSlots[] = {
    CVL_SLOT(kOrientationPosition, {kExpr}, kSet, "ABSOLUTE or RELATIVE position (missing otherwise)")};
constexpr TCVLNodeShape kOrientation{.Title = "FETCH orientation clause",
                                     .Types = {ttCLAUSE},
                                     .Free = false,
                                     .Slots = kOrientationSlots,
                                     .Notes =
                                         "TokenID: 0 default, 1 NEXT, 2 PRIOR, 3 FIRST, 4 LAST, "
                                         "5 ABSOLUTE, 6 RELATIVE."};
constexpr TCVLTokenOperator kFetchOps[] = {toFETCH};
// The orientation clause is there even if no direction is written, with TokenID 0. INTO is a list
// of pairs of a column and a target and not a plain value list, as a column list can be given with
// it; the pair allows one side to be missing.
constexpr TCVLSlotShape kFetchSlots[] = {
    CVL_SLOT(kFetchOrientation, {ttCLAUSE}, kSet, "the orientation", &kOrientation),
    CVL_SLOT(kFetchCursor, {ttCURSORREF}, kSet, "the cursor"),
    CVL_SLOT(kFetchInto, {ttCLAUSE}, kEmpty, "[(columns)] INTO targets", &kPairList),
};
constexpr TCVLNodeShape kFetch{
    .Title = "FETCH", .Types = {ttCONTROL}, .Operations = kFetchOps, .Slots = kFetchSlots, .Required = 3};
constexpr TCVLTokenOperator kCursorPairOps[] = {toINSERTCURSOR, toUPDATECURSOR};
// The slot of the cursor is shared with OPEN, CLOSE, REFRESH and DELETE. The pairs are a kSet
// clause, so INSERT and UPDATE on a cursor carry the list even if it has no items.
constexpr TCVLSlotShape kCursorPairSlots[] = {
    CVL_SLOT(kCursorRef, {ttCURSORREF}, kSet, "the cursor"),
    CVL_SLOT(kCursorPairs, {ttCLAUSE}, kSet, "the columns and values", &kPairList),
};
constexpr TCVLNodeShape kCursorPairStatement{.Title = "INSERT INTO and UPDATE cursor",
                                             .Types = {ttCONTROL},
                                             .Operations = kCursorPairOps,
                                             .Slots = kCursorPairSlots,
                                             .Required = 2};

// ---- Definition statements ----

constexpr TCVLTokenOperator kCreateOps[] = {toCREATE, toALTER};

constexpr TCVLSlotShape kDatabaseSlots[] = {
    CVL_SLOT(kObjectName, {ttDATABASE}, kSet, "the name"),
    CVL_SLOT(kDatabasePath, {kExpr}, kEmpty, "PATH (empty: IN MEMORY)"),
    CVL_SLOT(kDatabaseEncrypted, {ttCONST}, kEmpty, "ENCRYPTED / UNENCRYPTED CATALOG"),
    CVL_SLOT(kDatabaseDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kDatabaseAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
// All CREATE and ALTER statements are ttDYNSTATEMENT nodes with the same two operations, so Kind
// is what separates them: Selects compares it with the node's TokenID. A new kind of object needs
// a value of its own there, or its nodes would be tried against the shape of another.
constexpr TCVLNodeShape kCreateDatabase{.Title = "CREATE / ALTER DATABASE",
                                        .Types = {ttDYNSTATEMENT},
                                        .Operations = kCreateOps,
                                        .Kind = kKindDatabase,
                                        .Slots = kDatabaseSlots,
                                        .Required = 5};
// One shape covers CREATE and ALTER, so a kSet slot binds both. The password is kSet and must be
// present in an ALTER USER node too, while a description or attributes that are not given are
// null.
constexpr TCVLSlotShape kUserSlots[] = {
    CVL_SLOT(kObjectName, {ttUSER}, kSet, "the name"),
    CVL_SLOT(kUserPassword, {kExpr}, kSet, "PASSWORD"),
    CVL_SLOT(kUserDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kUserAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
constexpr TCVLNodeShape kCreateUser{.Title = "CREATE / ALTER USER",
                                    .Types = {ttDYNSTATEMENT},
                                    .Operations = kCreateOps,
                                    .Kind = kKindUser,
                                    .Slots = kUserSlots,
                                    .Required = 4};
constexpr TCVLSlotShape kRoleSlots[] = {
    CVL_SLOT(kObjectName, {ttROLE}, kSet, "the name"),
    CVL_SLOT(kRoleDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kRoleAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
constexpr TCVLNodeShape kCreateRole{.Title = "CREATE / ALTER ROLE",
                                    .Types = {ttDYNSTATEMENT},
                                    .Operations = kCreateOps,
                                    .Kind = kKindRole,
                                    .Slots = kRoleSlots,
                                    .Required = 3};
constexpr TCVLSlotShape kModuleSlots[] = {
    CVL_SLOT(kObjectName, {ttMODULE}, kSet, "the name"),
    CVL_SLOT(kModulePath, {kExpr}, kSet, "PATH"),
    CVL_SLOT(kModuleDescription, {kExpr}, kEmpty, "DESCRIPTION"),
};
constexpr TCVLNodeShape kCreateModule{.Title = "CREATE / ALTER MODULE",
                                      .Types = {ttDYNSTATEMENT},
                                      .Operations = kCreateOps,
                                      .Kind = kKindModule,
                                      .Slots = kModuleSlots,
                                      .Required = 3};
constexpr TCVLSlotShape kTextFilterSlots[] = {
    CVL_SLOT(kObjectName, {ttTEXTFILTER}, kSet, "the name"),
    CVL_SLOT(kTextFilterType, {kExpr}, kEmpty, "TYPE (CREATE)"),
    CVL_SLOT(kTextFilterModule, {ttMODULE}, kEmpty, "MODULE (CREATE)"),
    CVL_SLOT(kTextFilterDescription, {kExpr}, kEmpty, "DESCRIPTION"),
};
// The type and the module are kEmpty because ALTER does not give them, though their places remain.
// The description is thus at place 3 in both statements.
constexpr TCVLNodeShape kCreateTextFilter{.Title = "CREATE / ALTER TEXT FILTER",
                                          .Types = {ttDYNSTATEMENT},
                                          .Operations = kCreateOps,
                                          .Kind = kKindTextFilter,
                                          .Slots = kTextFilterSlots,
                                          .Required = 4};
// The slots are shared by word generators and migrators, which is why the name may be of two
// types. The two statement shapes differ in Kind alone, so the check does not notice a migrator's
// name under the kind of a word generator.
constexpr TCVLSlotShape kWordGeneratorSlots[] = {
    CVL_SLOT(kObjectName, {ttWORDGEN, ttMIGRATOR}, kSet, "the name"),
    CVL_SLOT(kModuleObjectModule, {ttMODULE}, kEmpty, "MODULE (CREATE)"),
    CVL_SLOT(kModuleObjectDescription, {kExpr}, kEmpty, "DESCRIPTION"),
};
constexpr TCVLNodeShape kCreateWordGenerator{.Title = "CREATE / ALTER WORD GENERATOR",
                                             .Types = {ttDYNSTATEMENT},
                                             .Operations = kCreateOps,
                                             .Kind = kKindWordGenerator,
                                             .Slots = kWordGeneratorSlots,
                                             .Required = 3};
constexpr TCVLNodeShape kCreateMigrator{.Title = "CREATE / ALTER MIGRATOR",
                                        .Types = {ttDYNSTATEMENT},
                                        .Operations = kCreateOps,
                                        .Kind = kKindMigrator,
                                        .Slots = kWordGeneratorSlots,
                                        .Required = 3};

// Column definitions and constraints.
constexpr TCVLSlotShape kValueClauseSlots[] = {CVL_SLOT(kClauseValue, {kExpr}, kSet, "the value")};
constexpr TCVLNodeShape kValueClause{.Title = "COMPRESSION clause",
                                     .Types = {ttCLAUSE},
                                     .Free = false,
                                     .Slots = kValueClauseSlots,
                                     .Required = 1};
constexpr TCVLTokenOperator kColumnValueOps[] = {toDEFAULT, toGENERATED, toCOMPUTED};
// A free clause recognized by its operation, so the value slot of a column can hold one of three
// meanings without naming a shape. toDEFAULT is also used on the catch-all constant of a CASE
// expression; the node type keeps the two apart.
constexpr TCVLNodeShape kColumnValueClause{.Title = "DEFAULT, GENERATED and COMPUTED clauses",
                                           .Types = {ttCLAUSE},
                                           .Operations = kColumnValueOps,
                                           .Slots = kValueClauseSlots,
                                           .Required = 1,
                                           .Notes = "TokenConstant is the expression's text."};
constexpr TCVLTokenOperator kIdentityOps[] = {toIDENTITY, toDEFAULTIDENTITY};
// The first slot is required but may be null, and the second may be absent. With START WITH alone
// the node has one argument, and with both parts it has two, so the argument count must be checked
// before the increment is read.
constexpr TCVLSlotShape kIdentitySlots[] = {
    CVL_SLOT(kIdentityStart, {kExpr}, kEmpty, "START WITH"),
    CVL_SLOT(kIdentityIncrement, {kExpr}, kEmpty, "INCREMENT BY (missing when only START is given)"),
};
constexpr TCVLNodeShape kIdentity{.Title = "IDENTITY clause",
                                  .Types = {ttCLAUSE},
                                  .Operations = kIdentityOps,
                                  .Slots = kIdentitySlots,
                                  .Required = 1};
constexpr TCVLSlotShape kErrorSlots[] = {
    CVL_SLOT(kErrorCode, {kExpr}, kEmpty, "ERROR CODE"),
    CVL_SLOT(kErrorMessage, {kExpr}, kEmpty, "MESSAGE"),
};
// For a column, the clause itself stands for NOT NULL, and its two slots are null when no ERROR
// part is written. Code must test the slot in the column definition for null to learn of NOT NULL,
// not the contents of this clause.
constexpr TCVLNodeShape kErrorClause{.Title = "NOT NULL and ERROR clauses",
                                     .Types = {ttCLAUSE},
                                     .Free = false,
                                     .Slots = kErrorSlots,
                                     .Required = 2};
constexpr TCVLSlotShape kConstraintItem = Item({ttCONSTRAINT}, kSet, "a constraint");
constexpr TCVLNodeShape kConstraintList{
    .Title = "Column constraint list", .Types = {ttCLAUSE}, .Free = false, .Rest = &kConstraintItem};

constexpr TCVLSlotShape kColumnDefinitionSlotShapes[] = {
    CVL_SLOT(kColumnType, {ttDATATYPE}, kEmpty, "the data type (empty only in ALTER's one-change forms)"),
    CVL_SLOT(kColumnCompression, {ttCLAUSE}, kEmpty, "COMPRESSION", &kValueClause),
    CVL_SLOT(kColumnValue, {ttCLAUSE}, kEmpty, "DEFAULT, GENERATED or COMPUTED"),
    CVL_SLOT(kColumnNotNull, {ttCLAUSE}, kEmpty, "NOT NULL [ERROR ...]", &kErrorClause),
    CVL_SLOT(kColumnConstraints, {ttCLAUSE}, kEmpty, "the constraints", &kConstraintList),
    CVL_SLOT(kColumnDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kColumnPosition, {kExpr}, kEmpty, "ALTER TABLE: AT or MOVE TO"),
    CVL_SLOT(kColumnRestart, {kExpr}, kEmpty, "ALTER TABLE: RESTART WITH"),
};
// Four free shapes share the type ttCOLUMN, and the slot count separates them: none fits kName,
// one kRenamed, two or three kIndexColumn, and more this one. When slots are added to one of them,
// the ranges must stay apart, or the first fitting shape in kShapes takes the node.
constexpr TCVLNodeShape kColumnDefinition{
    .Title = "Column definition",
    .Types = {ttCOLUMN},
    .Slots = kColumnDefinitionSlotShapes,
    .Required = kColumnDefinitionSlots,
    .Notes =
        "CREATE TABLE has 6 slots, ALTER TABLE 8; ALTER COLUMN without AS fills one slot and sets the "
        "operation (toMOVECOLUMN, toSETDEFAULT, toDROPDEFAULT, toSETDESC, toRESTARTIDENTITY)."};
constexpr TCVLSlotShape kRenamedSlots[] = {
    CVL_SLOT(kColumnNewName, {ttCOLUMN, ttCONSTRAINT}, kSet, "the new name")};
// A rename is a node that holds another node of a name: the outer one has the old name in Name and
// the new one in slot 0. Exactly one argument is allowed, which keeps it apart from the other
// ttCOLUMN and ttCONSTRAINT shapes.
constexpr TCVLNodeShape kRenamed{.Title = "Renamed column or constraint",
                                 .Types = {ttCOLUMN, ttCONSTRAINT},
                                 .Slots = kRenamedSlots,
                                 .Required = 1};
// Place 0 is left null so that COLLATE and the direction stand at 1 and 2, the same places as in
// an ORDER BY item, where slot 0 is the expression. Here the column is the node itself, by its
// Name. A text index column stops after COLLATE.
constexpr TCVLSlotShape kIndexColumnSlots[] = {
    TCVLSlotShape{"0", 0, kNothing, kEmpty, "-"},
    CVL_SLOT(kIndexColumnCollate, {ttCLAUSE}, kEmpty, "COLLATE clause"),
    CVL_SLOT(kIndexColumnDirection, {ttCLAUSE}, kEmpty, "ASC or DESC (not in a text index)"),
};
constexpr TCVLNodeShape kIndexColumn{
    .Title = "Index column", .Types = {ttCOLUMN}, .Slots = kIndexColumnSlots, .Required = 2};

constexpr TCVLTokenOperator kConstraintOps[] = {toPRIMARYKEY, toUNIQUE, toFOREIGNKEY, toCHECK};
// The first slot shows the fallback in CheckTreeShapes. For a key it holds a clause, whose type is
// among those of kColumnList, so that shape is used. For CHECK it holds an expression, which is
// not a clause, so the named shape is passed over and the node is checked by its own type.
constexpr TCVLSlotShape kConstraintSlots[] = {
    CVL_SLOT(kConstraintColumns, kExpr + Types{ttCLAUSE}, kEmpty,
             "the key columns (a column name list clause), or CHECK's condition", &kColumnList),
    CVL_SLOT(kConstraintTable, {ttTABLE}, kEmpty, "FOREIGN KEY: REFERENCES table"),
    CVL_SLOT(kConstraintReferencedColumns, {ttCLAUSE}, kEmpty, "its columns", &kColumnList),
    CVL_SLOT(kConstraintOnUpdate, {ttCLAUSE}, kEmpty, "ON UPDATE rule"),
    CVL_SLOT(kConstraintOnDelete, {ttCLAUSE}, kEmpty, "ON DELETE rule"),
    CVL_SLOT(kConstraintError, {ttCLAUSE}, kEmpty, "ERROR CODE ... MESSAGE ...", &kErrorClause),
    CVL_SLOT(kConstraintDescription, {kExpr}, kEmpty, "DESCRIPTION (table constraints)"),
};
// Required is kConstraintError + 1, which makes six slots for a constraint written with a column
// and seven for a table constraint with its description. Parts that belong to FOREIGN KEY are null
// for the others. The constraint's kind is in the operation.
constexpr TCVLNodeShape kConstraint{
    .Title = "Constraint",
    .Types = {ttCONSTRAINT},
    .Operations = kConstraintOps,
    .Slots = kConstraintSlots,
    .Required = kConstraintError + 1,
    .Notes = "Name when named; CHECK keeps its condition's text in TokenConstant."};
constexpr TCVLTokenOperator kSetDescriptionOps[] = {toSETDESC};
constexpr TCVLSlotShape kSetDescriptionSlots[] = {
    TCVLSlotShape{"0", 0, kNothing, kEmpty, "-"},
    TCVLSlotShape{"1", 1, kNothing, kEmpty, "-"},
    TCVLSlotShape{"2", 2, kNothing, kEmpty, "-"},
    TCVLSlotShape{"3", 3, kNothing, kEmpty, "-"},
    TCVLSlotShape{"4", 4, kNothing, kEmpty, "-"},
    CVL_SLOT(kConstraintNewDescription, {kExpr}, kSet, "the new description"),
};
// The new description stands at place 5, where a defined constraint has its ERROR clause. The
// operation keeps the two apart: toSETDESC is not among kConstraintOps, so a node of six slots is
// tried against one of them and not both. The five leading nulls are there for the place alone.
constexpr TCVLNodeShape kConstraintSetDescription{.Title = "ALTER CONSTRAINT ... DESCRIPTION",
                                                  .Types = {ttCONSTRAINT},
                                                  .Operations = kSetDescriptionOps,
                                                  .Slots = kSetDescriptionSlots,
                                                  .Required = 6};

constexpr TCVLSlotShape kLikeTableSlots[] = {
    CVL_SLOT(kLikeIdentity, {ttCLAUSE}, kEmpty, "INCLUDING IDENTITY", &kEmptyClause),
    CVL_SLOT(kLikeDefaults, {ttCLAUSE}, kEmpty, "INCLUDING DEFAULTS", &kEmptyClause),
    CVL_SLOT(kLikeGenerated, {ttCLAUSE}, kEmpty, "INCLUDING GENERATED", &kEmptyClause),
    CVL_SLOT(kLikeConstraints, {ttCLAUSE}, kEmpty, "INCLUDING CONSTRAINTS", &kEmptyClause),
    CVL_SLOT(kLikeIndexes, {ttCLAUSE}, kEmpty, "INCLUDING INDEXES", &kEmptyClause),
    CVL_SLOT(kLikeTriggers, {ttCLAUSE}, kEmpty, "INCLUDING TRIGGERS", &kEmptyClause),
};
// A ttTABLE node with these slots is the LIKE source of a CREATE TABLE, while one without
// arguments is a plain name and fits kName. Each option is its own flag clause or null, so a LIKE
// without INCLUDING has nulls throughout.
constexpr TCVLNodeShape kLikeTable{
    .Title = "LIKE table", .Types = {ttTABLE}, .Slots = kLikeTableSlots, .Required = kLikeSlots};

constexpr TCVLTokenOperator kElementOps[] = {toADD, toALTER, toRENAME, toDROP};
constexpr TCVLSlotShape kElementSlots[] = {CVL_SLOT(kElementObject, {ttCOLUMN, ttCONSTRAINT, ttTABLE}, kSet,
                                                    "the column, constraint or LIKE table")};
// Wraps what an element changes together with how: the operation says add, alter, rename or drop,
// and slot 0 holds the column, constraint or LIKE table. The shape of that object varies with the
// operation, so the slot names none; a DROP holds a bare name and an ADD a full definition.
constexpr TCVLNodeShape kElement{.Title = "Table element clause",
                                 .Types = {ttCLAUSE},
                                 .Operations = kElementOps,
                                 .Slots = kElementSlots,
                                 .Required = 1};
constexpr TCVLSlotShape kTableElementItem = Item({ttCLAUSE}, kSet, "an element");
constexpr TCVLNodeShape kElementList{
    .Title = "Table element list", .Types = {ttCLAUSE}, .Free = false, .Rest = &kTableElementItem};

constexpr TCVLSlotShape kTableAsSlots[] = {
    CVL_SLOT(kTableAsQuery, {ttQUERY}, kSet, "the query"),
    CVL_SLOT(kTableAsWithData, {ttCLAUSE}, kEmpty, "WITH DATA", &kEmptyClause),
};
constexpr TCVLNodeShape kTableAs{.Title = "CREATE TABLE AS clause",
                                 .Types = {ttCLAUSE},
                                 .Free = false,
                                 .Slots = kTableAsSlots,
                                 .Required = 2};
// No Required is given, as a bare FROM leaves the clause without arguments. If slots are present,
// each may be null, so a reader has to check the count first and then the slot.
constexpr TCVLSlotShape kTableFromSlots[] = {
    CVL_SLOT(kTableFromTables, {ttCLAUSE}, kEmpty, "PUBLISHED UPDATES TABLES", &kTableList),
    CVL_SLOT(kTableFromUpdates, {ttUPDATES}, kEmpty, "UPDATES name"),
    CVL_SLOT(kTableFromStore, {ttSTORE}, kEmpty, "IN STORE"),
};
constexpr TCVLNodeShape kTableFrom{.Title = "CREATE TABLE FROM clause",
                                   .Types = {ttCLAUSE},
                                   .Free = false,
                                   .Slots = kTableFromSlots,
                                   .Notes = "No slots after a bare FROM that names neither form."};

constexpr TCVLSlotShape kTableDefSlotShapes[] = {
    CVL_SLOT(kObjectName, {ttTABLE}, kSet, "the table"),
    CVL_SLOT(kTableDefAs, {ttCLAUSE}, kEmpty, "AS query", &kTableAs),
    CVL_SLOT(kTableDefFrom, {ttCLAUSE}, kEmpty, "FROM updates", &kTableFrom),
    CVL_SLOT(kTableDefElements, {ttCLAUSE}, kSet, "the elements", &kElementList),
    CVL_SLOT(kTableDefDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kTableDefVersion, {kExpr}, kEmpty, "VERSION"),
    CVL_SLOT(kTableDefReadOnly, {ttCONST}, kEmpty, "READONLY / READWRITE"),
    CVL_SLOT(kTableDefEncrypted, {ttCONST}, kEmpty, "ENCRYPTED / UNENCRYPTED"),
    CVL_SLOT(kTableDefIndexPageSize, {kExpr}, kEmpty, "INDEX PAGE SIZE"),
    CVL_SLOT(kTableDefBlobBlockSize, {kExpr}, kEmpty, "BLOB BLOCK SIZE"),
    CVL_SLOT(kTableDefPublishBlockSize, {kExpr}, kEmpty, "PUBLISH BLOCK SIZE"),
    CVL_SLOT(kTableDefPublishCompression, {kExpr}, kEmpty, "PUBLISH COMPRESSION"),
    CVL_SLOT(kTableDefMaxRowBuffer, {kExpr}, kEmpty, "MAX ROW BUFFER SIZE"),
    CVL_SLOT(kTableDefMaxIndexBuffer, {kExpr}, kEmpty, "MAX INDEX BUFFER SIZE"),
    CVL_SLOT(kTableDefMaxBlobBuffer, {kExpr}, kEmpty, "MAX BLOB BUFFER SIZE"),
    CVL_SLOT(kTableDefMaxPublishBuffer, {kExpr}, kEmpty, "MAX PUBLISH BUFFER SIZE"),
    CVL_SLOT(kTableDefAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
    CVL_SLOT(kTableDefNoBackupFiles, {ttCONST}, kEmpty, "NO BACKUP FILES"),
};
// CREATE and ALTER share the eighteen slots. The element list is kSet and so is a clause without
// items when no element is given, while an option that is not written is null. ALTER leaves
// untouched options null, so null means "not mentioned" and not a default value.
constexpr TCVLNodeShape kCreateTable{.Title = "CREATE / ALTER TABLE",
                                     .Types = {ttDYNSTATEMENT},
                                     .Operations = kCreateOps,
                                     .Kind = kKindTable,
                                     .Slots = kTableDefSlotShapes,
                                     .Required = kTableDefSlots};

constexpr TCVLSlotShape kViewSlots[] = {
    CVL_SLOT(kObjectName, {ttVIEW}, kSet, "the name"),
    CVL_SLOT(kViewQuery, {ttQUERY}, kSet, "AS query"),
    CVL_SLOT(kViewCheckOption, {ttCONST}, kEmpty, "WITH / WITHOUT CHECK OPTION"),
    CVL_SLOT(kViewDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kViewVersion, {kExpr}, kEmpty, "VERSION"),
    CVL_SLOT(kViewAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
constexpr TCVLNodeShape kCreateView{.Title = "CREATE / ALTER VIEW",
                                    .Types = {ttDYNSTATEMENT},
                                    .Operations = kCreateOps,
                                    .Kind = kKindView,
                                    .Slots = kViewSlots,
                                    .Required = 6,
                                    .Notes = "TokenConstant is the query's text."};

constexpr TCVLSlotShape kIndexSlots[] = {
    CVL_SLOT(kObjectName, {ttINDEX}, kSet, "the name"),
    CVL_SLOT(kIndexTable, {ttTABLE}, kSet, "ON table"),
    CVL_SLOT(kIndexColumns, {ttCLAUSE}, kEmpty, "the columns (empty in DROP INDEX)", &kColumnList),
    CVL_SLOT(kIndexDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kIndexWordLength, {kExpr}, kEmpty, "TEXT: INDEXED WORD LENGTH"),
    CVL_SLOT(kIndexFilterColumn, {ttCOLUMN}, kEmpty, "TEXT: FILTER TYPE COLUMN"),
    CVL_SLOT(kIndexWordGenerator, {ttWORDGEN}, kEmpty, "TEXT: WORD GENERATOR"),
    CVL_SLOT(kIndexNoBackupFiles, {ttCONST}, kEmpty, "NO BACKUP FILES"),
};
constexpr TCVLTokenOperator kIndexOps[] = {toCREATE, toALTER, toDROP};
// DROP INDEX is declared here and not under kDrop because it names a table as well and keeps the
// eight slots, with null columns. kCreateIndex comes before kDrop in kShapes, and kDrop allows two
// slots at most, so such a node finds this shape.
constexpr TCVLNodeShape kCreateIndex{.Title = "CREATE / ALTER / DROP INDEX",
                                     .Types = {ttDYNSTATEMENT},
                                     .Operations = kIndexOps,
                                     .Kind = kKindIndex,
                                     .Slots = kIndexSlots,
                                     .Required = 8};
// Shares its slots with the plain index, so the text options exist as places in both and are null
// where they do not apply. Kind is the one difference that the check sees.
constexpr TCVLNodeShape kCreateTextIndex{.Title = "CREATE / ALTER TEXT INDEX",
                                         .Types = {ttDYNSTATEMENT},
                                         .Operations = kCreateOps,
                                         .Kind = kKindTextIndex,
                                         .Slots = kIndexSlots,
                                         .Required = 8};

constexpr TCVLSlotShape kTriggerSlots[] = {
    CVL_SLOT(kObjectName, {ttTRIGGER}, kEmpty, "the trigger (a routine in CREATE and ALTER; empty: all)"),
    CVL_SLOT(kTriggerColumns, {ttCLAUSE}, kEmpty, "OF columns", &kColumnList),
    CVL_SLOT(kTriggerTable, {ttTABLE}, kSet, "ON table"),
    CVL_SLOT(kTriggerPosition, {kExpr}, kEmpty, "AT position"),
    CVL_SLOT(kTriggerCondition, {ttCLAUSE}, kEmpty, "WHEN condition", &kCondition),
    CVL_SLOT(kTriggerDescription, {kExpr}, kEmpty, "DESCRIPTION"),
};
constexpr TCVLTokenOperator kTriggerOps[] = {toCREATE, toALTER, toDROP, toENABLE, toDISABLE};
// Required is 3 because DROP, ENABLE and DISABLE end after the table. CREATE and ALTER go on to
// position, condition and description. The name may be null for the forms that mean the triggers
// of a table as a whole. Reading a slot beyond the table needs the operation or the count first.
constexpr TCVLNodeShape kCreateTrigger{
    .Title = "CREATE / ALTER / DROP / ENABLE / DISABLE TRIGGER",
    .Types = {ttDYNSTATEMENT},
    .Operations = kTriggerOps,
    .Kind = kKindTrigger,
    .Slots = kTriggerSlots,
    .Required = 3,
    .Notes = "DROP, ENABLE and DISABLE have slots 0 to 2; ENABLE / DISABLE TRIGGERS leaves the name empty."};

constexpr TCVLSlotShape kRoutineDefSlots[] = {
    CVL_SLOT(kObjectName, {ttFUNCTION, ttPROCEDURE}, kSet, "the routine"),
    CVL_SLOT(kRoutineDefDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kRoutineDefVersion, {kExpr}, kEmpty, "VERSION"),
    CVL_SLOT(kRoutineDefAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
constexpr TCVLNodeShape kCreateFunction{.Title = "CREATE / ALTER FUNCTION",
                                        .Types = {ttDYNSTATEMENT},
                                        .Operations = kCreateOps,
                                        .Kind = kKindFunction,
                                        .Slots = kRoutineDefSlots,
                                        .Required = 4,
                                        .Notes = "TokenConstant is the stored definition text."};
constexpr TCVLNodeShape kCreateProcedure{.Title = "CREATE / ALTER PROCEDURE",
                                         .Types = {ttDYNSTATEMENT},
                                         .Operations = kCreateOps,
                                         .Kind = kKindProcedure,
                                         .Slots = kRoutineDefSlots,
                                         .Required = 4};

constexpr TCVLSlotShape kDayItem =
    Item({ttCONST}, kEmpty, "a day (seven slots, Mon to Sun) or month (twelve)");
// A day or month is known by its place, so the list has a fixed length and a null for one that is
// not chosen. Wednesday is place 2 in a list of seven. The two lengths are not enforced, because
// Rest accepts a run of items of whatever length.
constexpr TCVLNodeShape kDayList{
    .Title = "Day and month list clauses", .Types = {ttCLAUSE}, .Free = false, .Rest = &kDayItem};
constexpr TCVLSlotShape kWeekdaySlots[] = {CVL_SLOT(kWeekdayDay, {ttCONST}, kSet, "the weekday (1-7)")};
// The one constant that has an argument of its own. Free is false, so kConstant remains the shape
// for constants elsewhere and still refuses arguments. For "second Friday" the constant is 2 and
// its slot holds the weekday.
constexpr TCVLNodeShape kWeekday{.Title = "Weekday of the month constant",
                                 .Types = {ttCONST},
                                 .Free = false,
                                 .Slots = kWeekdaySlots,
                                 .Required = 1,
                                 .Notes = "The constant is the week (1-4, 5 last)."};
// The run type in the TokenID of the schedule clause decides which of the places from interval to
// months are filled; the shape lets each of them be null and does not relate them to the run type.
// Dates, times and the user are kSet, so they have nodes whatever the schedule.
constexpr TCVLSlotShape kJobSlots[] = {
    CVL_SLOT(kObjectName, {ttJOB}, kSet, "the job (a routine)"),
    CVL_SLOT(kJobRunAs, {ttUSER}, kSet, "RUN AS user"),
    CVL_SLOT(kJobFromDate, {kExpr}, kSet, "FROM date"),
    CVL_SLOT(kJobToDate, {kExpr}, kSet, "TO date"),
    CVL_SLOT(kJobSchedule, {ttCLAUSE}, kSet, "the schedule (TokenID: the run type)", &kEmptyClause),
    CVL_SLOT(kJobInterval, {kExpr}, kEmpty, "EVERY n"),
    CVL_SLOT(kJobDays, {ttCLAUSE}, kEmpty, "ON days", &kDayList),
    CVL_SLOT(kJobDayOfMonth, {kExpr}, kEmpty, "ON DAY n"),
    CVL_SLOT(kJobWeekdayOfMonth, {ttCONST}, kEmpty, "ON FIRST ... LAST weekday", &kWeekday),
    CVL_SLOT(kJobMonths, {ttCLAUSE}, kEmpty, "OF months", &kDayList),
    CVL_SLOT(kJobStartTime, {kExpr}, kSet, "BETWEEN time"),
    CVL_SLOT(kJobEndTime, {kExpr}, kSet, "AND time"),
    CVL_SLOT(kJobCategory, {kExpr}, kEmpty, "CATEGORY"),
    CVL_SLOT(kJobDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kJobVersion, {kExpr}, kEmpty, "VERSION"),
    CVL_SLOT(kJobAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
constexpr TCVLNodeShape kCreateJob{.Title = "CREATE / ALTER JOB",
                                   .Types = {ttDYNSTATEMENT},
                                   .Operations = kCreateOps,
                                   .Kind = kKindJob,
                                   .Slots = kJobSlots,
                                   .Required = 16};

// A local store fills the path and a remote one the address or host and what follows, so those
// places are kEmpty and the shape does not say which go together. Encryption is a flag clause, and
// its password is a separate slot.
constexpr TCVLSlotShape kStoreSlotShapes[] = {
    CVL_SLOT(kObjectName, {ttSTORE}, kSet, "the name"),
    CVL_SLOT(kStorePath, {kExpr}, kEmpty, "LOCAL PATH"),
    CVL_SLOT(kStoreAddress, {kExpr}, kEmpty, "REMOTE ADDRESS"),
    CVL_SLOT(kStoreHost, {kExpr}, kEmpty, "REMOTE HOST"),
    CVL_SLOT(kStorePort, {kExpr}, kEmpty, "PORT"),
    CVL_SLOT(kStoreService, {kExpr}, kEmpty, "SERVICE"),
    CVL_SLOT(kStoreUser, {ttUSER}, kEmpty, "USER"),
    CVL_SLOT(kStorePassword, {kExpr}, kEmpty, "PASSWORD"),
    CVL_SLOT(kStoreRemoteStore, {ttSTORE}, kEmpty, "STORE"),
    CVL_SLOT(kStoreSignature, {kExpr}, kEmpty, "SIGNATURE"),
    CVL_SLOT(kStoreEncrypted, {ttCLAUSE}, kEmpty, "ENCRYPTED", &kEmptyClause),
    CVL_SLOT(kStoreEncryptionPassword, {kExpr}, kEmpty, "WITH PASSWORD / ENCRYPTION PASSWORD"),
    CVL_SLOT(kStoreCompression, {kExpr}, kEmpty, "COMPRESSION"),
    CVL_SLOT(kStoreTimeout, {kExpr}, kEmpty, "TIMEOUT"),
    CVL_SLOT(kStorePing, {kExpr}, kEmpty, "PING"),
    CVL_SLOT(kStoreDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kStoreAttributes, {kExpr}, kEmpty, "ATTRIBUTES"),
};
constexpr TCVLNodeShape kCreateStore{.Title = "CREATE / ALTER STORE",
                                     .Types = {ttDYNSTATEMENT},
                                     .Operations = kCreateOps,
                                     .Kind = kKindStore,
                                     .Slots = kStoreSlotShapes,
                                     .Required = kStoreSlots};

// ---- DROP, RENAME, ENABLE, DISABLE, GRANT, REVOKE ----

constexpr TCVLTokenOperator kDropOps[] = {toDROP};
constexpr TCVLSlotShape kDropSlots[] = {
    CVL_SLOT(kObjectName, {kObjectNames}, kSet, "the object"),
    CVL_SLOT(kDropKeepContents, {ttCLAUSE}, kEmpty, "DATABASE and STORE: KEEP CONTENTS", &kEmptyClause),
};
// No Kind is set, so one shape serves the objects that are dropped by name alone, and TokenID says
// which. The second slot may be missing. DROP INDEX and DROP TRIGGER nodes have more than two
// arguments, so they cannot fit here.
constexpr TCVLNodeShape kDrop{.Title = "DROP",
                              .Types = {ttDYNSTATEMENT},
                              .Operations = kDropOps,
                              .Slots = kDropSlots,
                              .Required = 1,
                              .Notes =
                                  "TokenID: the object kind. DROP INDEX and DROP TRIGGER have the "
                                  "shapes of their CREATE above."};
constexpr TCVLTokenOperator kRenameOps[] = {toRENAME};
// The number of arguments depends on the object, so they are described by one item and not by
// fixed slots. A renamed table has two, the object and the new name; an index has its table
// between them; a trigger has a null and its table between them. The new name is thus the last
// argument, not a fixed place, and the null is why items are kEmpty.
constexpr TCVLSlotShape kRenameItem =
    Item({kObjectNames}, kEmpty,
         "the object, [INDEX: its table | TRIGGER: empty, its table], the new "
         "name");
constexpr TCVLNodeShape kRename{.Title = "RENAME",
                                .Types = {ttDYNSTATEMENT},
                                .Operations = kRenameOps,
                                .Rest = &kRenameItem,
                                .Notes = "TokenID: the object kind."};
constexpr TCVLTokenOperator kRenameFileOps[] = {toRENAMEFILE};
constexpr TCVLSlotShape kRenameFileSlots[] = {
    CVL_SLOT(kFileName, {ttFILE}, kSet, "the file"),
    CVL_SLOT(kRenameFileStore, {ttSTORE}, kSet, "IN STORE"),
    CVL_SLOT(kRenameFileNewName, {ttFILE}, kSet, "TO file"),
};
constexpr TCVLNodeShape kRenameFile{.Title = "RENAME FILE",
                                    .Types = {ttDYNSTATEMENT},
                                    .Operations = kRenameFileOps,
                                    .Slots = kRenameFileSlots,
                                    .Required = 3};

constexpr TCVLTokenOperator kEnableOps[] = {toENABLE, toDISABLE};
constexpr TCVLSlotShape kEnableJobSlots[] = {CVL_SLOT(kObjectName, {ttJOB}, kEmpty, "the job (empty: JOBS)")};
// Shares its Kind with kCreateJob and is separated from it by the operation. The slot must exist,
// and null in it stands for the plural form that names no job.
constexpr TCVLNodeShape kEnableJob{.Title = "ENABLE / DISABLE JOB",
                                   .Types = {ttDYNSTATEMENT},
                                   .Operations = kEnableOps,
                                   .Kind = kKindJob,
                                   .Slots = kEnableJobSlots,
                                   .Required = 1};
constexpr TCVLSlotShape kEnableTableSlots[] = {CVL_SLOT(kEnableTable, {ttTABLE}, kSet, "ON table")};
constexpr TCVLNodeShape kEnableDefaults{.Title = "ENABLE / DISABLE DEFAULTS",
                                        .Types = {ttDYNSTATEMENT},
                                        .Operations = kEnableOps,
                                        .Kind = kKindDefaults,
                                        .Slots = kEnableTableSlots,
                                        .Required = 1};
constexpr TCVLNodeShape kEnableGenerated{.Title = "ENABLE / DISABLE GENERATED",
                                         .Types = {ttDYNSTATEMENT},
                                         .Operations = kEnableOps,
                                         .Kind = kKindGenerated,
                                         .Slots = kEnableTableSlots,
                                         .Required = 1};
constexpr TCVLSlotShape kLoggingSlots[] = {
    CVL_SLOT(kLoggingMinimumExecution, {kExpr}, kEmpty, "MINIMUM EXECUTION"),
    CVL_SLOT(kLoggingMaximumLogged, {kExpr}, kEmpty, "MAXIMUM LOGGED"),
};
// Both slots are beyond Required, so DISABLE fits with no arguments. In ENABLE they exist and may
// be null, which gives three states to tell apart: no slot, a null and a value.
constexpr TCVLNodeShape kEnableLogging{.Title = "ENABLE / DISABLE STATEMENT LOGGING",
                                       .Types = {ttDYNSTATEMENT},
                                       .Operations = kEnableOps,
                                       .Kind = kKindStatementLogging,
                                       .Slots = kLoggingSlots,
                                       .Notes = "DISABLE has no slots, ENABLE both."};

constexpr TCVLSlotShape kRoleItem = Item({ttROLE}, kSet, "a role");
constexpr TCVLNodeShape kRoleList{
    .Title = "Role list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kRoleItem};
constexpr TCVLSlotShape kUserItem = Item({ttUSER}, kSet, "a user");
constexpr TCVLNodeShape kUserList{
    .Title = "User list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kUserItem};
constexpr TCVLSlotShape kPrivilegeItem = Item({ttPRIVILEGE}, kSet, "a privilege (ALL for ALL PRIVILEGES)");
constexpr TCVLNodeShape kPrivilegeList{
    .Title = "Privilege list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kPrivilegeItem};
constexpr TCVLSlotShape kGranteeItem = Item({ttAUTHORIZATION}, kSet, "a user or role");
constexpr TCVLNodeShape kGranteeList{
    .Title = "Grantee list clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kGranteeItem};
constexpr TCVLTokenOperator kGrantRolesOps[] = {toGRANTROLES, toREVOKEROLES};
constexpr TCVLSlotShape kGrantRolesSlots[] = {
    CVL_SLOT(kGrantRoles, {ttCLAUSE}, kSet, "the roles", &kRoleList),
    CVL_SLOT(kGrantUsers, {ttCLAUSE}, kSet, "TO / FROM users", &kUserList),
};
// Roles and privileges are separate shapes with separate operations, because the first slot holds
// ttROLE names in one and ttPRIVILEGE names in the other. GRANT and REVOKE share slots, so the
// direction is in the operation alone.
constexpr TCVLNodeShape kGrantRolesShape{.Title = "GRANT / REVOKE roles",
                                         .Types = {ttDYNSTATEMENT},
                                         .Operations = kGrantRolesOps,
                                         .Slots = kGrantRolesSlots,
                                         .Required = 2};
constexpr TCVLTokenOperator kGrantPrivilegesOps[] = {toGRANTPRIVILEGES, toREVOKEPRIVILEGES};
constexpr TCVLSlotShape kGrantPrivilegesSlots[] = {
    CVL_SLOT(kGrantPrivileges, {ttCLAUSE}, kSet, "the privileges", &kPrivilegeList),
    CVL_SLOT(kGrantObject, {ttDATABASE, ttSTORE, ttTABLE, ttVIEW, ttPROCEDURE, ttFUNCTION}, kSet,
             "ON object"),
    CVL_SLOT(kGrantGrantees, {ttCLAUSE}, kSet, "TO / FROM grantees", &kGranteeList),
};
// The grantees are ttAUTHORIZATION nodes, a type of their own, because the name may be a user or a
// role and the syntax does not tell which. ttUSER and ttROLE nodes are refused in this list.
constexpr TCVLNodeShape kGrantPrivilegesShape{.Title = "GRANT / REVOKE privileges",
                                              .Types = {ttDYNSTATEMENT},
                                              .Operations = kGrantPrivilegesOps,
                                              .Slots = kGrantPrivilegesSlots,
                                              .Required = 3};

// ---- Administrative statements ----

constexpr TCVLTokenOperator kSetDynOps[] = {toSETDYN};
constexpr TCVLSlotShape kSetDynSlots[] = {CVL_SLOT(kSetDynValue, {ttSTORE, ttCOLLATIONREF, ttMIGRATOR},
                                                   kEmpty, "the store, collation or migrator")};
// One operation covers several settings and TokenID tells them apart. The slot must exist but may
// be null. The shape accepts the three node types for every setting, so the link between setting
// and type is left to the code that reads the node.
constexpr TCVLNodeShape kSetDyn{.Title = "SET BACKUPS / FILES / UPDATES / INFORMATION / MIGRATOR",
                                .Types = {ttDYNSTATEMENT},
                                .Operations = kSetDynOps,
                                .Slots = kSetDynSlots,
                                .Required = 1,
                                .Notes = "TokenID: the setting (21-24, 7)."};

constexpr TCVLTokenOperator kBackupOps[] = {toBACKUPDB};
// The flags are ttCONST nodes here, while some statements use an empty clause for the same
// purpose. In either case a null means the words were not written. All nine places are required,
// so readers can ask for one without counting.
constexpr TCVLSlotShape kBackupSlots[] = {
    CVL_SLOT(kBackupDatabase, {ttDATABASE}, kSet, "the database"),
    CVL_SLOT(kBackupName, {ttBACKUP}, kSet, "AS backup"),
    CVL_SLOT(kBackupStore, {ttSTORE}, kSet, "TO STORE"),
    CVL_SLOT(kBackupTables, {ttCLAUSE}, kEmpty, "TABLES", &kTableList),
    CVL_SLOT(kBackupDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kBackupCompression, {kExpr}, kEmpty, "COMPRESSION"),
    CVL_SLOT(kBackupIncludeCatalog, {ttCONST}, kEmpty, "INCLUDE CATALOG"),
    CVL_SLOT(kBackupCatalogOnly, {ttCONST}, kEmpty, "ONLY"),
    CVL_SLOT(kBackupExcludeUpdates, {ttCONST}, kEmpty, "EXCLUDE PUBLISHED UPDATES"),
};
constexpr TCVLNodeShape kBackup{.Title = "BACKUP DATABASE",
                                .Types = {ttDYNSTATEMENT},
                                .Operations = kBackupOps,
                                .Slots = kBackupSlots,
                                .Required = 9};
constexpr TCVLTokenOperator kRestoreOps[] = {toRESTOREDB};
constexpr TCVLSlotShape kRestoreSlots[] = {
    CVL_SLOT(kRestoreDatabase, {ttDATABASE}, kSet, "the database"),
    CVL_SLOT(kRestoreBackup, {ttBACKUP}, kSet, "FROM backup"),
    CVL_SLOT(kRestoreStore, {ttSTORE}, kSet, "IN STORE"),
    CVL_SLOT(kRestoreTables, {ttCLAUSE}, kEmpty, "TABLES", &kTableList),
    CVL_SLOT(kRestoreIncludeCatalog, {ttCONST}, kEmpty, "INCLUDE CATALOG"),
    CVL_SLOT(kRestoreCatalogOnly, {ttCONST}, kEmpty, "ONLY"),
    CVL_SLOT(kRestoreResetPublished, {ttCONST}, kEmpty, "RESET PUBLISHED TABLES"),
};
constexpr TCVLNodeShape kRestore{.Title = "RESTORE DATABASE",
                                 .Types = {ttDYNSTATEMENT},
                                 .Operations = kRestoreOps,
                                 .Slots = kRestoreSlots,
                                 .Required = 7};
constexpr TCVLTokenOperator kCompareOps[] = {toCOMPAREDB};
constexpr TCVLSlotShape kCompareSlots[] = {
    CVL_SLOT(kCompareDatabase, {ttDATABASE}, kSet, "the database"),
    CVL_SLOT(kCompareWith, {ttDATABASE}, kSet, "TO database"),
    CVL_SLOT(kCompareStatementTerm, {kExpr}, kEmpty, "STATEMENT TERM CHAR"),
};
constexpr TCVLNodeShape kCompare{.Title = "COMPARE DATABASE",
                                 .Types = {ttDYNSTATEMENT},
                                 .Operations = kCompareOps,
                                 .Slots = kCompareSlots,
                                 .Required = 3};
constexpr TCVLSlotShape kMigrateParameterItem = Item({ttCLAUSE}, kSet, "name = value", &kAssignment);
constexpr TCVLNodeShape kMigrateParameterList{
    .Title = "MIGRATE USING clause", .Types = {ttCLAUSE}, .Free = false, .Rest = &kMigrateParameterItem};
constexpr TCVLTokenOperator kMigrateOps[] = {toMIGRATEDB};
// Parameters are a clause of assignments, name on the left and value on the right, and the clause
// is kSet, so it exists without parameters too. WITH DATA and the starting table may be null.
constexpr TCVLSlotShape kMigrateSlots[] = {
    CVL_SLOT(kMigrateMigrator, {ttMIGRATOR}, kSet, "FROM migrator"),
    CVL_SLOT(kMigrateParameters, {ttCLAUSE}, kSet, "USING parameters", &kMigrateParameterList),
    CVL_SLOT(kMigrateWithData, {ttCLAUSE}, kEmpty, "WITH DATA", &kEmptyClause),
    CVL_SLOT(kMigrateStartTable, {ttTABLE}, kEmpty, "START AT TABLE"),
};
constexpr TCVLNodeShape kMigrate{.Title = "MIGRATE DATABASE",
                                 .Types = {ttDYNSTATEMENT},
                                 .Operations = kMigrateOps,
                                 .Slots = kMigrateSlots,
                                 .Required = 4};
constexpr TCVLTokenOperator kSaveOps[] = {toSAVEDBUPDATES};
constexpr TCVLSlotShape kSaveSlots[] = {
    CVL_SLOT(kUpdatesDatabase, {ttDATABASE}, kSet, "the database"),
    CVL_SLOT(kUpdatesName, {ttUPDATES}, kSet, "AS updates"),
    CVL_SLOT(kUpdatesStore, {ttSTORE}, kSet, "TO STORE"),
    CVL_SLOT(kUpdatesTables, {ttCLAUSE}, kEmpty, "TABLES", &kTableList),
    CVL_SLOT(kSaveUpdatesDescription, {kExpr}, kEmpty, "DESCRIPTION"),
    CVL_SLOT(kSaveUpdatesCompression, {kExpr}, kEmpty, "COMPRESSION"),
    CVL_SLOT(kSaveUpdatesIfNotEmpty, {ttCLAUSE}, kEmpty, "IF NOT EMPTY", &kEmptyClause),
};
constexpr TCVLNodeShape kSaveUpdates{.Title = "SAVE UPDATES",
                                     .Types = {ttDYNSTATEMENT},
                                     .Operations = kSaveOps,
                                     .Slots = kSaveSlots,
                                     .Required = 7};
constexpr TCVLTokenOperator kLoadOps[] = {toLOADDBUPDATES};
// The first four places are shared with SAVE UPDATES through the same constants, so common code
// can read database, name, store and tables from either. From place 4 on the two differ: SAVE has
// a description there, LOAD a flag clause.
constexpr TCVLSlotShape kLoadSlots[] = {
    CVL_SLOT(kUpdatesDatabase, {ttDATABASE}, kSet, "the database"),
    CVL_SLOT(kUpdatesName, {ttUPDATES}, kSet, "FROM updates"),
    CVL_SLOT(kUpdatesStore, {ttSTORE}, kSet, "IN STORE"),
    CVL_SLOT(kUpdatesTables, {ttCLAUSE}, kEmpty, "TABLES", &kTableList),
    CVL_SLOT(kLoadUpdatesMergeDuplicates, {ttCLAUSE}, kEmpty, "MERGE DUPLICATE INSERTS", &kEmptyClause),
    CVL_SLOT(kLoadUpdatesIgnoreMissing, {ttCLAUSE}, kEmpty, "IGNORE MISSING UPDATES", &kEmptyClause),
    CVL_SLOT(kLoadUpdatesInsertMissing, {ttCLAUSE}, kEmpty, "INSERT MISSING UPDATES", &kEmptyClause),
    CVL_SLOT(kLoadUpdatesDisableTriggers, {ttCLAUSE}, kEmpty, "DISABLE TRIGGERS", &kEmptyClause),
};
constexpr TCVLNodeShape kLoadUpdates{.Title = "LOAD UPDATES",
                                     .Types = {ttDYNSTATEMENT},
                                     .Operations = kLoadOps,
                                     .Slots = kLoadSlots,
                                     .Required = 8};
constexpr TCVLTokenOperator kPublishOps[] = {toPUBLISH, toUNPUBLISH};
constexpr TCVLSlotShape kPublishSlots[] = {
    CVL_SLOT(kPublishDatabase, {ttDATABASE}, kSet, "the database"),
    CVL_SLOT(kPublishTables, {ttCLAUSE}, kEmpty, "TABLES", &kTableList),
    CVL_SLOT(kPublishBy, {ttCLAUSE}, kEmpty, "PUBLISH: BY COLUMN / ROW", &kEmptyClause),
};
// Required stops before the BY clause, so an UNPUBLISH node has two arguments and a PUBLISH node
// may have three. The same pattern holds for VERIFY and REPAIR below, where the statistics flag is
// the extra slot.
constexpr TCVLNodeShape kPublish{.Title = "PUBLISH and UNPUBLISH DATABASE",
                                 .Types = {ttDYNSTATEMENT},
                                 .Operations = kPublishOps,
                                 .Slots = kPublishSlots,
                                 .Required = 2};
constexpr TCVLTokenOperator kMaintainOps[] = {toREPAIRTABLE, toVERIFYTABLE};
constexpr TCVLSlotShape kMaintainSlots[] = {
    CVL_SLOT(kMaintainTable, {ttTABLE}, kSet, "the table"),
    CVL_SLOT(kMaintainStructureOnly, {ttCLAUSE}, kEmpty, "STRUCTURE ONLY", &kEmptyClause),
    CVL_SLOT(kRepairStatistics, {ttCLAUSE}, kEmpty, "REPAIR: STATISTICS", &kEmptyClause),
};
constexpr TCVLNodeShape kMaintain{.Title = "REPAIR and VERIFY TABLE",
                                  .Types = {ttDYNSTATEMENT},
                                  .Operations = kMaintainOps,
                                  .Slots = kMaintainSlots,
                                  .Required = 2};
constexpr TCVLTokenOperator kOptimizeOps[] = {toOPTIMIZETABLE};
constexpr TCVLSlotShape kOptimizeSlots[] = {
    CVL_SLOT(kMaintainTable, {ttTABLE}, kSet, "the table"),
    CVL_SLOT(kOptimizeIndex, {ttINDEX}, kEmpty, "USING index"),
    CVL_SLOT(kOptimizeNoBackupFiles, {ttCONST}, kEmpty, "NO BACKUP FILES"),
};
constexpr TCVLNodeShape kOptimize{.Title = "OPTIMIZE TABLE",
                                  .Types = {ttDYNSTATEMENT},
                                  .Operations = kOptimizeOps,
                                  .Slots = kOptimizeSlots,
                                  .Required = 3};
constexpr TCVLTokenOperator kTransferOps[] = {toIMPORTTABLE, toEXPORTTABLE};
// Places 7 to 10 are the four values that ParseFormatting adds in a row: date, time, decimal
// character and boolean texts. One constant names the first, and the others are counted from it,
// so they are written by hand with their number as the name. The order must stay that of CAST,
// since one function fills both. The time format again has AM and PM as two extra arguments.
constexpr TCVLSlotShape kTransferSlots[] = {
    CVL_SLOT(kTransferTable, {ttTABLE}, kSet, "the table"),
    CVL_SLOT(kTransferFile, {ttFILE}, kSet, "FROM / TO file"),
    CVL_SLOT(kTransferStore, {ttSTORE}, kSet, "IN STORE"),
    CVL_SLOT(kTransferColumns, {ttCLAUSE}, kEmpty, "(columns)", &kColumnList),
    CVL_SLOT(kTransferEncoding, {ttCLAUSE}, kSet, "ENCODING (TokenID -1 auto, 0 ANSI, 1 Unicode)",
             &kEmptyClause),
    CVL_SLOT(kTransferDelimiter, {kExpr}, kEmpty, "DELIMITER CHAR"),
    CVL_SLOT(kTransferQuote, {kExpr}, kEmpty, "QUOTE CHAR"),
    TCVLSlotShape{"kTransferFirstFormat", kTransferFirstFormat, kExpr, kEmpty, "DATE FORMAT"},
    TCVLSlotShape{"8", kTransferFirstFormat + 1, kExpr, kEmpty, "TIME FORMAT (AM, PM as its last two slots)",
                  nullptr, 2},
    TCVLSlotShape{"9", kTransferFirstFormat + 2, kExpr, kEmpty, "DECIMAL CHAR"},
    TCVLSlotShape{"10", kTransferFirstFormat + 3, {ttCLAUSE}, kEmpty, "BOOLEAN literals", &kBooleanLiterals},
    CVL_SLOT(kTransferHeaders, {ttCLAUSE}, kEmpty, "USE / INCLUDE HEADERS", &kEmptyClause),
    CVL_SLOT(kTransferMaxRows, {kExpr}, kEmpty, "MAX ROWS"),
};
constexpr TCVLNodeShape kTransfer{.Title = "IMPORT and EXPORT TABLE",
                                  .Types = {ttDYNSTATEMENT},
                                  .Operations = kTransferOps,
                                  .Slots = kTransferSlots,
                                  .Required = 13,
                                  .Notes = "TokenID: the format, 0 delimited, 1 XML."};
constexpr TCVLTokenOperator kCopyFileOps[] = {toCOPYFILE, toDELETEFILE};
constexpr TCVLSlotShape kCopyFileSlots[] = {
    CVL_SLOT(kFileName, {ttFILE}, kSet, "the file"),
    CVL_SLOT(kFileStore, {ttSTORE}, kSet, "IN / FROM STORE"),
    CVL_SLOT(kCopyFileTarget, {ttFILE}, kSet, "COPY: TO file"),
    CVL_SLOT(kCopyFileTargetStore, {ttSTORE}, kEmpty, "COPY: IN STORE"),
};
// DELETE FILE ends after the store and COPY FILE goes on to the target. The target is kSet, so a
// COPY cannot leave it null, while the target's store can be. Required 2 fits the shorter form,
// and the shape does not ask for the longer one by operation.
constexpr TCVLNodeShape kCopyFile{.Title = "COPY FILE and DELETE FILE",
                                  .Types = {ttDYNSTATEMENT},
                                  .Operations = kCopyFileOps,
                                  .Slots = kCopyFileSlots,
                                  .Required = 2,
                                  .Notes = "DELETE FILE has slots 0 and 1, COPY FILE all four."};
constexpr TCVLTokenOperator kSessionOps[] = {toDISCONNECTSESSION, toREMOVESESSION, toRESET};
// The slot takes an expression for a session and a ttJOB name for a job, so RESET can use one
// place for both. TokenID tells which of them was meant.
constexpr TCVLSlotShape kSessionSlots[] = {
    CVL_SLOT(kSessionValue, kExpr + Types{ttJOB}, kSet, "the session (RESET: the session or the job)")};
constexpr TCVLNodeShape kSession{.Title = "DISCONNECT, REMOVE and RESET",
                                 .Types = {ttDYNSTATEMENT},
                                 .Operations = kSessionOps,
                                 .Slots = kSessionSlots,
                                 .Required = 1,
                                 .Notes = "RESET's TokenID: 5 job, 18 session statistics."};

#undef CVL_SLOT

// ---- The table ----

constexpr const TCVLNodeShape* kShapes[] = {
    // Expressions
    &kBinary,
    &kUnary,
    &kConstant,
    &kDynamicParameter,
    &kColumnRef,
    &kSubscript,
    &kCollate,
    &kRowValue,
    &kBetween,
    &kLike,
    &kIn,
    &kIsNull,
    &kContains,
    // Calls
    &kNoArgumentCall,
    &kOneArgumentCall,
    &kOptionalArgumentCall,
    &kDateTimeCall,
    &kTwoArgumentCall,
    &kSecondOptionalCall,
    &kSubstringCall,
    &kThreeArgumentCall,
    &kListCall,
    &kCaseCall,
    &kCastCall,
    &kBooleanLiterals,
    &kTrimCall,
    &kCursorCall,
    &kColumnNameCall,
    &kStatementCall,
    &kDataType,
    // Queries
    &kQuery,
    &kEmptyClause,
    &kSelectList,
    &kSelectColumn,
    &kValueList,
    &kFromList,
    &kTableRef,
    &kJoinList,
    &kJoin,
    &kCondition,
    &kItemList,
    &kItem,
    &kWordClause,
    &kRange,
    &kThreshold,
    // DML
    &kInsert,
    &kUpdate,
    &kInsertQuery,
    &kUpdateQuery,
    &kColumnRefList,
    &kDmlTargetClause,
    &kEmptyTable,
    // Names and routines
    &kName,
    &kRoutine,
    &kParamList,
    &kParam,
    &kReturns,
    &kRowList,
    // Definitions
    &kCreateDatabase,
    &kCreateUser,
    &kCreateRole,
    &kCreateModule,
    &kCreateTextFilter,
    &kCreateWordGenerator,
    &kCreateMigrator,
    &kCreateTable,
    &kTableAs,
    &kTableFrom,
    &kTableList,
    &kElementList,
    &kElement,
    &kColumnDefinition,
    &kValueClause,
    &kColumnValueClause,
    &kIdentity,
    &kErrorClause,
    &kConstraintList,
    &kConstraint,
    &kConstraintSetDescription,
    &kRenamed,
    &kColumnList,
    &kLikeTable,
    &kCreateView,
    &kCreateIndex,
    &kCreateTextIndex,
    &kIndexColumn,
    &kCreateTrigger,
    &kCreateFunction,
    &kCreateProcedure,
    &kCreateJob,
    &kDayList,
    &kWeekday,
    &kCreateStore,
    // Other statements
    &kDrop,
    &kRename,
    &kRenameFile,
    &kEnableJob,
    &kEnableDefaults,
    &kEnableGenerated,
    &kEnableLogging,
    &kGrantRolesShape,
    &kRoleList,
    &kUserList,
    &kGrantPrivilegesShape,
    &kPrivilegeList,
    &kGranteeList,
    &kSetDyn,
    &kBackup,
    &kRestore,
    &kCompare,
    &kMigrate,
    &kMigrateParameterList,
    &kAssignment,
    &kSaveUpdates,
    &kLoadUpdates,
    &kPublish,
    &kMaintain,
    &kOptimize,
    &kTransfer,
    &kCopyFile,
    &kSession,
    // Procedural statements
    &kBlock,
    &kBlockClause,
    &kDeclare,
    &kDeclareNameList,
    &kCursor,
    &kBranch,
    &kBranchConditionList,
    &kBranchBodyList,
    &kLoop,
    &kWhile,
    &kRepeat,
    &kBareControl,
    &kValueControl,
    &kCall,
    &kProcRef,
    &kRaise,
    &kSetStatement,
    &kStart,
    &kTransactionTables,
    &kUse,
    &kCommit,
    &kExecute,
    &kPrepare,
    &kUnprepare,
    &kCursorStatement,
    &kOpen,
    &kFetch,
    &kOrientation,
    &kCursorPairStatement,
    &kPairList,
    &kPair,
};

// Every fixed slot stands where its constant says, a shape's required slots
// are among its fixed ones, and a slot's named shape is one the slot may hold.
constexpr bool TableIsConsistent() {
  for (const TCVLNodeShape* shape : kShapes) {
    // Required counts fixed slots alone. A number above the fixed count would let Misfit demand
    // places that no slot describes; without Rest no node could pass, as it would have too few or
    // too many arguments. It also means that a shape with nothing but Rest has to have Required 0.
    if (shape->Required < 0 || shape->Required > static_cast<int32_t>(shape->Slots.size())) return false;
    for (size_t i = 0; i < shape->Slots.size(); ++i) {
      const TCVLSlotShape& slot = shape->Slots[i];
      // Catches a slot left out, added or put in the wrong order. If LIKE listed its pattern
      // before the tested value, place 0 would carry the index of kLikePattern and the comparison
      // would fail.
      if (slot.Index != static_cast<int32_t>(i)) return false;
      // A named shape that shares no type with its slot would go unnoticed at run time, because
      // CheckTreeShapes then falls back to the free shapes without a word. One common type is
      // enough, as slots such as the first of a constraint hold more kinds than their shape
      // covers. The shapes named by Rest items are not looked at here.
      if (slot.Shape != nullptr && (slot.Shape->Types.Mask() & slot.Kinds.Mask()) == 0) return false;
    }
  }
  return true;
}
// Runs while compiling, so a constant changed in cvlexprslots.h without the matching slot stops
// the build. It sees the shapes listed in kShapes, so a new shape has to be added there to be
// checked, to take part in the search and to be documented.
static_assert(TableIsConsistent(), "a slot of the shape table is out of place");

}  // namespace

/// Name of a token type without the "tt" prefix ("BINARY"), or its number.
std::string TokenTypeName(TCVLTokenType Type) {
  // clang-format off
  static constexpr std::array<std::string_view, 61> kNames = {
      "NONE", "ARRAY", "ARRAYREF", "ARRAYELEMENTREF", "AUTHORIZATION", "BACKUP", "BINARY", "BLOCK",
      "BLOCKCLAUSE", "CLAUSE", "COLLATION", "COLLATIONREF", "COLUMN", "COLUMNREF", "CONST", "CONSTRAINT",
      "CONTROL", "CURSOR", "CURSORREF", "DATABASE", "DATATYPE", "DYNPARAM", "DYNPARAMREF", "DYNSTATEMENT",
      "EXTBINARY", "FILE", "FUNCREF", "FUNCTION", "INDEX", "JOB", "JOIN", "LINKEDCOLUMNREF", "MIGRATOR",
      "MODULE", "PARAM", "PARAMREF", "PRIVILEGE", "PROCEDURE", "PROCREF", "QUERY", "ROLE", "ROWCOLUMNREF",
      "ROWVALUE", "ROWVARIABLE", "SCRIPT", "SELECTCOLUMN", "SELECTCOLUMNREF", "STATEMENT", "STATEMENTREF",
      "STORE", "TABLE", "TABLEREF", "TEXTFILTER", "TRIGGER", "UNARY", "UPDATES", "USER", "VARIABLE",
      "VARIABLEREF", "VIEW", "WORDGEN",
  };
  // clang-format on
  const auto index = static_cast<size_t>(Type);
  // The names stand in the order of the enumeration and are found by its value, so a new type must
  // be entered at the same position. A name forgotten at the end leaves an empty string rather
  // than an error, since std::array fills up missing entries. A value past the table comes out as
  // its number: 70 gives "70".
  return index < kNames.size() ? std::string(kNames[index]) : std::to_string(index);
}

/// Name of an operation code without the "to" prefix ("ADD"), or its number.
std::string TokenOperatorName(TCVLTokenOperator Operation) {
  // clang-format off
  static constexpr std::array<std::string_view, 246> kNames = {
      "NONE", "ADD", "AND", "DIV", "EQ", "GE", "GT", "LE", "LT", "MOD", "MUL", "NE", "NEGATE", "NOT", "OR",
      "SUB", "SUBINTERVAL", "ABORTED", "ABS", "ACOS", "ASIN", "ATAN", "ATAN2", "AVG", "BOF", "CARDINALITY",
      "CASEOPTION", "CASERESULT", "CAST", "CEILING", "COALESCE", "COLCOUNT", "COLNAME", "CONCAT", "COS", "COT",
      "COUNT", "CURCOMPUTER", "CURDATABASE", "CURDATE", "CURGUID", "CURSESSIONID", "CURTIME", "CURTIMESTAMP",
      "CURUSER", "CURVERSION", "DEGREES", "EOF", "ERRORCODE", "ERRORMSG", "EXISTS", "EXP", "EXTRACT",
      "EXTRACTDAY", "EXTRACTDAYOFWEEK", "EXTRACTDAYOFYEAR", "EXTRACTHOUR", "EXTRACTMINUTE", "EXTRACTMONTH",
      "EXTRACTMSECOND", "EXTRACTSECOND", "EXTRACTWEEK", "EXTRACTYEAR", "FLOOR", "ICASE", "IFNULL", "IIF",
      "INTRANS", "LASTIDENTITY", "LEFT", "LENGTH", "LIST", "LOADINGUPDATES", "LOG", "LOG10", "LOWER", "MAX",
      "MIN", "NULLIF", "OCCURS", "OPERATION", "PI", "POS", "POWER", "QUOTEDSTR", "RADIANS", "RAND",
      "REPEATSTR", "REPLACE", "RIGHT", "ROUND", "ROWCOUNT", "ROWSAFFECTED", "RUNSUM", "SENSITIVE", "SIGN",
      "SIN", "SQRT", "STDDEV", "STMTRESULT", "SUBSTRING", "SUM", "SUMSQUARE", "TAN", "TRIM", "TRIMBOTH",
      "TRIMLEADING", "TRIMTRAILING", "TRUNCATE", "UDF", "UPPER", "BETWEEN", "CONTAINS", "CONTAINSANY", "IN",
      "ISNOTNULL", "ISNULL", "LIKE", "NOTBETWEEN", "NOTCONTAINS", "NOTCONTAINSANY", "NOTIN", "NOTLIKE", "ALL",
      "ASC", "COLLATE", "CORRELATED", "CROSSJOIN", "DERIVED", "DESC", "DISTINCT", "EXCEPT", "EXCEPTALL",
      "INNERJOIN", "INTERSECT", "INTERSECTALL", "JOININDEXTHRESHHOLD", "JOINOPTIMIZECOSTS", "LEFTOUTERJOIN",
      "NOJOINOPTIMIZE", "RANGE", "RIGHTOUTERJOIN", "UNION", "UNIONALL", "UNCORRELATED", "AFTER", "BEFORE",
      "CASCADE", "CHECK", "COMPUTED", "DEFAULT", "DEFAULTIDENTITY", "DROPDEFAULT", "ERROR", "FOREIGNKEY",
      "GENERATED", "IDENTITY", "IFOPTION", "IFRESULT", "INPUT", "INPUTOUTPUT", "INSTEADOF", "MOVECOLUMN",
      "NAMED", "NOBACKUPFILES", "OUTPUT", "PRIMARYKEY", "RESTARTIDENTITY", "RESTRICT", "RESULT", "SETDESC",
      "SETDEFAULT", "SETNULL", "UNIQUE", "ABORT", "CALL", "CASE", "CLOSE", "COMMIT", "DECLARE", "DELETECURSOR",
      "EXECUTE", "EXECUTEIMMEDIATE", "FETCH", "FOR", "IF", "INSERTCURSOR", "ITERATE", "LEAVE", "LOGEVENT",
      "LOOP", "OPEN", "PREPARE", "RAISE", "REFRESH", "REPEAT", "RETRY", "RETURN", "ROLLBACK", "SET",
      "SETCACHE", "SETLOGMSG", "SETPROGRESS", "SETSTATUSMSG", "STARTTRANS", "UNPREPARE", "UPDATECURSOR",
      "USEDB", "WHILE", "ALTER", "BACKUPDB", "COMPAREDB", "COPYFILE", "CREATE", "DELETE", "DELETEFILE",
      "DISABLE", "DISCONNECTSESSION", "DROP", "EMPTYTABLE", "ENABLE", "EXPORTTABLE", "GRANT",
      "GRANTPRIVILEGES", "GRANTROLES", "IMPORTTABLE", "INSERT", "LOADDBUPDATES", "MIGRATEDB", "OPTIMIZETABLE",
      "PUBLISH", "REMOVESESSION", "RENAME", "RENAMEFILE", "REPAIRTABLE", "RESET", "RESTOREDB", "REVOKE",
      "REVOKEPRIVILEGES", "REVOKEROLES", "SAVEDBUPDATES", "SELECT", "SETDYN", "UNPUBLISH", "UPDATE",
      "VERIFYTABLE",
  };
  // clang-format on
  const auto index = static_cast<size_t>(Operation);
  // Works as in TokenTypeName: the position in the table is the value of the operation, so an
  // entry in the wrong place shifts the names of the ones after it. The size in the declaration
  // has to grow with the list, because too many entries do not compile.
  return index < kNames.size() ? std::string(kNames[index]) : std::to_string(index);
}

// The span refers to a constexpr array at namespace scope, so it stays valid for the whole run and
// nobody has to free it. Its order is the one in which CheckTreeShapes tries the free shapes.
std::span<const TCVLNodeShape* const> NodeShapes() noexcept {
  return kShapes;
}

// ---- The check ----

namespace {

// Decides if a free shape is a candidate for a node by type, object kind and operation, and leaves
// slots and operands to Misfit. More than one shape may be selected for a node: a ttCONSTRAINT of
// operation toCHECK is selected by kName, which lists no operations, and by kConstraint.
bool Selects(const TCVLNodeShape& Shape, const TCVLExprToken& Node) {
  if (!Shape.Types.Contains(Node.GetTokenType())) return false;
  // TokenID has other uses than the object kind, such as DISTINCT in aggregates or the run type of
  // a schedule. It is compared only where the shape asks for a kind, so those other numbers do not
  // stand in the way.
  if (Shape.Kind != kAnyKind && Shape.Kind != Node.GetTokenID()) return false;
  // An empty list means that the operation does not matter, not that none is allowed. A shape
  // whose nodes should have no operation has to list toNONE, as kBlockOps does.
  if (Shape.Operations.empty()) return true;
  for (TCVLTokenOperator op : Shape.Operations)
    if (op == Node.GetTokenOperator()) return true;
  return false;
}

// How a node is to be checked: against a shape a slot names, or by its own
// kind; with extra value slots after its own; as a converted name.
struct TPlace {
  // Null means that the slot names no shape and the node is to be judged by its own type, kind and
  // operation. The root of the tree starts this way too.
  const TCVLNodeShape* Shape = nullptr;
  // Number of arguments at the end of the node that belong to the slot holding it and not to the
  // node's own shape. It is 2 for the time formats of CAST and of import and export, where AM and
  // PM follow the format's own slots.
  int32_t TrailingValues = 0;
  // Set for the table names of START TRANSACTION and for the operands of a pair clause. It has an
  // effect when the node is a constant: its arguments are then what is left of the reference it
  // was made from and are not measured against the shape.
  bool DynamicName = false;
};

// Why Node does not fit Shape, or empty when it does.
std::string Misfit(const TCVLExprToken& Node, const TCVLNodeShape& Shape, const TPlace& Place) {
  const int32_t all = Node.GetNumArguments();
  // Comes before the loop because all minus the trailing count would otherwise be negative and the
  // loop would ask for arguments that do not exist.
  if (all < Place.TrailingValues) return "lacks its trailing value slots";
  for (int32_t i = all - Place.TrailingValues; i < all; ++i) {
    const TCVLExprToken* value = Node.GetArgumentTokens(i);
    // Null is accepted here, because a time format without AM and PM texts carries two nulls. The
    // places must exist nonetheless, which the test above makes sure of.
    if (value != nullptr && !kExpr.Contains(value->GetTokenType())) return "a trailing slot holds no value";
  }
  // The number of arguments the node's own shape has to account for. A constant time format has
  // two arguments, both trailing, so 0 remain and kConstant fits; a column reference has four, and
  // the 2 that remain satisfy kColumnRef.
  const int32_t count = all - Place.TrailingValues;
  // Skips the slot rules for a constant that was a name before and still has its old arguments.
  // The trailing values above and the operands below are checked all the same, and a name that was
  // not converted has to meet the rules of its shape in full.
  const bool converted = Place.DynamicName && Node.GetTokenType() == ttCONST;
  if (!converted) {
    const auto fixed = static_cast<int32_t>(Shape.Slots.size());
    if (count < Shape.Required)
      return std::to_string(count) + " slots, at least " + std::to_string(Shape.Required) + " expected";
    // After this test an argument beyond the fixed slots implies that Rest is set. The loop below
    // depends on that when it dereferences Rest, as does CheckTreeShapes, which does the same for
    // a shape that fitted.
    if (Shape.Rest == nullptr && count > fixed)
      return std::to_string(count) + " slots, at most " + std::to_string(fixed) + " expected";
    // Looks at the children's types and goes no deeper; their own arguments are checked when
    // CheckTreeShapes takes them from its stack. For IN with three arguments and one fixed slot,
    // place 0 is compared with Slots[0] and places 1 and 2 with Rest.
    for (int32_t i = 0; i < count; ++i) {
      const TCVLSlotShape& slot = i < fixed ? Shape.Slots[static_cast<size_t>(i)] : *Shape.Rest;
      const TCVLExprToken* child = Node.GetArgumentTokens(i);
      if (child == nullptr) {
        if (!slot.MayBeEmpty) return "slot " + std::to_string(i) + " is empty";
      } else if (!slot.Kinds.Contains(child->GetTokenType())) {
        return "slot " + std::to_string(i) + " holds " + TokenTypeName(child->GetTokenType());
      }
    }
  }
  const bool left = Node.GetLeftToken() != nullptr;
  const bool right = Node.GetRightToken() != nullptr;
  // Done for converted names too, since the conversion concerns arguments and not links. Without
  // this a binary operator with a missing side would pass, as its argument count of 0 is right.
  switch (Shape.Operands) {
    case TCVLOperands::None:
      if (left || right) return "has operands";
      break;
    case TCVLOperands::Left:
      if (!left || right) return "needs a left operand only";
      break;
    case TCVLOperands::Both:
      if (!left || !right) return "needs both operands";
      break;
    case TCVLOperands::Pair:
      break;
  }
  return {};
}

// Gives the short label of a node for the message, leaving out an operation of toNONE and a
// TokenID of 0. An addition reads "BINARY:ADD". The number is called a kind whatever the TokenID
// stands for in that node.
std::string Describe(const TCVLExprToken& Node) {
  std::string text = TokenTypeName(Node.GetTokenType());
  if (Node.GetTokenOperator() != toNONE) text += ":" + TokenOperatorName(Node.GetTokenOperator());
  if (Node.GetTokenID() != 0) text += " kind " + std::to_string(Node.GetTokenID());
  return text;
}

}  // namespace

// Walks the tree and returns the first misfit as text, or an empty string when the whole tree
// fits. Each node is matched to a shape, either the one its slot names or the first free one that
// fits, and that shape then says how its children are to be judged. The input must be a tree: a
// node reachable from itself would be visited without end. Nothing is changed in it.
std::string CheckTreeShapes(const TCVLExprToken* Tree) {
  if (Tree == nullptr) return {};
  // Every node met, with its parent's entry and where it hangs, so that the
  // path of a misfit can be told; the stack holds entries still to check.
  struct TEntry {
    const TCVLExprToken* Node;
    TPlace Place;
    size_t Parent;
    int32_t Slot;  // -1 left operand, -2 right operand
  };
  // Entries are kept after their node is done, because the path of a later misfit is built by
  // going back through the parents. The root is entry 0 and has itself as parent, which ends that
  // walk. The stack holds positions and not pointers, as the vector moves its contents when it
  // grows.
  std::vector<TEntry> entries{{Tree, {}, 0, 0}};
  std::vector<size_t> stack{0};
  while (!stack.empty()) {
    const size_t index = stack.back();
    stack.pop_back();
    // A copy, not a reference: the pushes further down add to the vector and may move it, and
    // Place is still read after the first of them. The node reference below is not affected, since
    // it points into the tree.
    const TEntry entry = entries[index];
    const TCVLExprToken& node = *entry.Node;
    const TCVLNodeShape* fitting = nullptr;
    std::string why = "no shape of its kind";
    // A named shape is binding: if the node is of a type it covers, no free shape is tried after a
    // misfit. The operation and the kind are not compared in this branch, as Misfit does not look
    // at them. A node of another type falls through to the search, and the slot's kinds were
    // already checked with the parent.
    if (entry.Place.Shape != nullptr && entry.Place.Shape->Types.Contains(node.GetTokenType())) {
      why = Misfit(node, *entry.Place.Shape, entry.Place);
      if (why.empty()) fitting = entry.Place.Shape;
    } else {
      // Tries the candidates in table order and takes the first that fits. A column with one
      // argument is selected by kName, which refuses it for having too many slots, then by
      // kColumnDefinition, which finds too few, and is accepted by kRenamed.
      for (const TCVLNodeShape* shape : kShapes) {
        if (!shape->Free || !Selects(*shape, node)) continue;
        std::string reason = Misfit(node, *shape, entry.Place);
        if (reason.empty()) {
          fitting = shape;
          break;
        }
        // Overwrites the reason of the candidate before it, so the message tells why the last one
        // in the table did not fit. With several candidates that need not be the one the node was
        // meant to be. If nothing was selected, the text set at the start remains.
        why = std::string(shape->Title) + ": " + reason;
      }
    }
    if (fitting == nullptr) {
      std::string path;
      // Goes from the node up to the root and puts each step in front, so the path reads
      // downwards. A left operand in argument 1 of the root is entered with slot -1 below an entry
      // with slot 1, which gives "/1/left". At the root the loop does not run and the path is
      // written as "/".
      for (size_t at = index; at != 0; at = entries[at].Parent) {
        const int32_t slot = entries[at].Slot;
        path.insert(0, "/" + (slot == -1   ? std::string("left")
                              : slot == -2 ? "right"
                                           : std::to_string(slot)));
      }
      return (path.empty() ? std::string("/") : path) + " " + Describe(node) + ": " + why;
    }
    // Null children are dropped here, since Misfit has already decided whether the null was
    // allowed. The new entry's position is its index in entries after the addition, which is why
    // the stack gets size minus 1.
    const auto push = [&](const TCVLExprToken* Child, TPlace Place, int32_t Slot) {
      if (Child == nullptr) return;
      entries.push_back({Child, Place, index, Slot});
      stack.push_back(entries.size() - 1);
    };
    const bool converted = entry.Place.DynamicName && node.GetTokenType() == ttCONST;
    const int32_t count = node.GetNumArguments() - entry.Place.TrailingValues;
    const auto fixed = static_cast<int32_t>(fitting->Slots.size());
    // Runs over all arguments, trailing ones and those of converted names included. Misfit has
    // seen at most their types, so their own trees still have to be walked.
    for (int32_t i = 0; i < node.GetNumArguments(); ++i) {
      TPlace place;
      // A trailing value and an argument of a converted name get the empty place, so they are
      // checked by their own type. The slots of the fitted shape do not describe them: argument 0
      // of a constant time format is the AM text, and kConstant has no slot at all to look up.
      if (i < count && !converted) {
        const TCVLSlotShape& slot = i < fixed ? fitting->Slots[static_cast<size_t>(i)] : *fitting->Rest;
        place = {slot.Shape, slot.TrailingValues, slot.DynamicNames};
      }
      push(node.GetArgumentTokens(i), place, i);
    }
    // The operands have no slot to name a shape, so they are found by their own type. The one
    // thing passed on is the mark for dynamic names, for the clauses whose columns may have been
    // turned into constants.
    const TPlace operand{nullptr, 0, fitting->Operands == TCVLOperands::Pair};
    push(node.GetLeftToken(), operand, -1);
    // Pushed last and so taken first: the right operand is checked before the left, and later
    // arguments before earlier ones, each with its whole subtree. When a tree has two misfits, the
    // one reported is the first in this order and not the first in the text.
    push(node.GetRightToken(), operand, -2);
  }
  return {};
}

// ---- The documentation ----

namespace {

std::string TypeList(TCVLTokenTypes Kinds) {
  // The exact set of expression types gets one word in place of nine names. It relies on the masks
  // being equal, so a set that has one type more or less goes on to the listing below.
  if (Kinds.Mask() == kExpr.Mask()) return "expression";
  std::string text;
  // The set is a mask of 64 bits at most as used here, so the loop tries 64 values. That covers
  // the 61 named types; the names come out in the order of the enumeration and not in the order
  // they were written in the table.
  for (int32_t t = 0; t < 64; ++t) {
    const auto type = static_cast<TCVLTokenType>(t);
    if (!Kinds.Contains(type)) continue;
    if (!text.empty()) text += ", ";
    text += TokenTypeName(type);
  }
  // Starts over when the set has all expression types and some more, so that only the extra ones
  // are named. The slot of EXECUTE, expressions and a statement reference, becomes "expression,
  // STATEMENTREF". Each extra name is added with a comma in front because "expression" is then put
  // before them.
  if (kExpr.Mask() != 0 && (Kinds.Mask() & kExpr.Mask()) == kExpr.Mask()) {
    text.clear();
    for (int32_t t = 0; t < 64; ++t) {
      const auto type = static_cast<TCVLTokenType>(t);
      if (!Kinds.Contains(type) || kExpr.Contains(type)) continue;
      text += ", " + TokenTypeName(type);
    }
    text.insert(0, "expression");
  }
  // An empty text means an empty set, as for the slots that must be null.
  return text.empty() ? "-" : text;
}

std::string SlotRow(const std::string& Place, const TCVLSlotShape& Slot) {
  std::string row = "| " + Place + " | ";
  // Depends on the constants beginning with a k; those are set as code, while "item" and plain
  // numbers are not. The name must not be empty, as front needs a first character.
  row += Slot.Name.front() == 'k' ? "`" + std::string(Slot.Name) + "`" : std::string(Slot.Name);
  row += " | " + std::string(Slot.Holds) + " | " + TypeList(Slot.Kinds);
  if (Slot.Shape != nullptr) row += " (" + std::string(Slot.Shape->Title) + ")";
  // Asks for the empty set first, since such slots are also marked MayBeEmpty and would otherwise
  // be shown with "yes". "no" says that a slot which exists may not be null; that it may be absent
  // is told by a sentence below the table.
  row += Slot.Kinds.Empty() ? " | always |" : Slot.MayBeEmpty ? " | yes |" : " | no |";
  return row + "\n";
}

}  // namespace

// Writes the documentation from the same table that the check uses, one section per shape in the
// order of kShapes. Shapes named by slots have sections too, so a title given in brackets by
// SlotRow can be looked up. The text is built anew with each call.
std::string DescribeNodeShapes() {
  std::string text;
  for (const TCVLNodeShape* shape : kShapes) {
    text += "### " + std::string(shape->Title) + "\n\n";
    text += "Type " + TypeList(shape->Types);
    if (!shape->Operations.empty()) {
      text += "; operation ";
      for (size_t i = 0; i < shape->Operations.size(); ++i)
        text += (i == 0 ? "" : ", ") + TokenOperatorName(shape->Operations[i]);
    }
    if (shape->Kind != kAnyKind) text += "; object kind (TokenID) " + std::to_string(shape->Kind);
    text += shape->Free ? "." : "; only where a slot names it.";
    switch (shape->Operands) {
      case TCVLOperands::None:
        break;
      case TCVLOperands::Left:
        text += " Operand: left.";
        break;
      case TCVLOperands::Both:
        text += " Operands: left and right.";
        break;
      case TCVLOperands::Pair:
        text += " Operands: left and right, each may be missing.";
        break;
    }
    text += "\n\n";
    if (!shape->Notes.empty()) text += std::string(shape->Notes) + "\n\n";
    // Shapes whose content is in operands or fields, such as binary operators and names, get a
    // sentence and not an empty table. The continue also skips the note about missing slots, which
    // could not apply.
    if (shape->Slots.empty() && shape->Rest == nullptr) {
      text += "No slots.\n\n";
      continue;
    }
    text += "| Slot | Name | Holds | Node | Empty |\n|---|---|---|---|---|\n";
    for (size_t i = 0; i < shape->Slots.size(); ++i) text += SlotRow(std::to_string(i), shape->Slots[i]);
    // Rest gets one row for the whole run, labelled with the first place it covers. For IN, with
    // one fixed slot, the label is "1 on"; for a plain list it is "0 on".
    if (shape->Rest != nullptr) text += SlotRow(std::to_string(shape->Slots.size()) + " on", *shape->Rest);
    const auto fixed = static_cast<int32_t>(shape->Slots.size());
    // Tells how far a node may be shortened. LIKE requires 2 of its 3 slots, so the sentence reads
    // "Slots from 2 on may be missing". It stands apart from the last column of the table, which
    // speaks of nulls in slots that exist.
    if (shape->Required < fixed) {
      text += "\nSlots from " + std::to_string(shape->Required) + " on may be missing";
      text += shape->Rest != nullptr ? ".\n" : " (the node then has fewer slots).\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace cvl
