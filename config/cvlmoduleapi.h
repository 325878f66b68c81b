/* The entry points of an external module library, for the authors of such
 * libraries (C or C++).
 *
 * A module library exports its entry points under the names below with C
 * linkage. Every entry point returns CVLBool: nonzero for success. Handles
 * and Data are pointer-sized unsigned integers; counts and sizes are signed
 * 32-bit integers; an "in-out" argument is an int32_t passed by address that
 * the library reads and writes. Text is 8-bit (the A forms, for a module of
 * the ANSI character set) or UTF-16 code units (the W forms, for a module of
 * the Unicode character set); a library exports one function under each
 * name, of the width its character set implies. Texts the engine passes are
 * zero-terminated; lengths count characters (bytes for an ANSI module,
 * 16-bit units for a Unicode module), except parameter data sizes, which
 * count bytes. Texts a library returns need no terminator.
 *
 * Texts, name lists and parameter streams come back in two calls: first
 * with a null buffer, on which the library sets the in-out length to the
 * size it needs; then with a buffer of exactly that size and the same
 * length. A size of 0 or less means empty; a library never writes more
 * than the length it is given.
 *
 * Module types (ValidateCVLModule): 100 external routines, 200 text
 * filter, 300 word generator, 400 migrator. Character sets
 * (ValidateCVLModuleCharacterSet): 0 ANSI, 1 Unicode.
 *
 * Callback identifiers (the function handed to SetCVLModuleCallbackFunction;
 * Instance is the value given with it): 1 configuration path, 2 temporary
 * tables path (Data 0: DataSize receives the bytes needed; else Data is a
 * buffer of DataSize bytes), 3 progress (Data the percentage; DataSize
 * receives 1 to go on, 0 when cancelled), 4 status message, 5 log message
 * (Data a zero-terminated text of the module's width). */
#ifndef CVL_MODULE_API_H
#define CVL_MODULE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t CVLBool;
/** A UTF-16 code unit. */
typedef uint16_t CVLWideChar;

typedef CVLBool (*TCVLModuleValidate)(int32_t TypeOfModule);
typedef CVLBool (*TCVLModuleValidateCharSet)(int32_t CharacterSet);
typedef CVLBool (*TCVLModuleCallback)(uintptr_t Instance, int32_t CallbackID, uintptr_t Data,
                                      int32_t* DataSize);
typedef CVLBool (*TCVLModuleSetCallback)(uintptr_t Instance, TCVLModuleCallback ModuleCallback);
typedef CVLBool (*TCVLModuleOpen)(uintptr_t* ModuleHandle);
typedef CVLBool (*TCVLModuleClose)(uintptr_t ModuleHandle);
typedef CVLBool (*TCVLModuleErrorMsgA)(uintptr_t ModuleHandle, char* ErrorMsg, int32_t* ErrorMsgLength);
typedef CVLBool (*TCVLModuleErrorMsgW)(uintptr_t ModuleHandle, CVLWideChar* ErrorMsg,
                                       int32_t* ErrorMsgLength);

/* External routines (100). */
typedef CVLBool (*TCVLModuleCallRoutineA)(uintptr_t ModuleHandle, const char* RoutineName, void* ParamData,
                                          int32_t ParamDataSize);
typedef CVLBool (*TCVLModuleCallRoutineW)(uintptr_t ModuleHandle, const CVLWideChar* RoutineName,
                                          void* ParamData, int32_t ParamDataSize);
typedef CVLBool (*TCVLModuleOutputParams)(uintptr_t ModuleHandle, void* ParamData, int32_t* ParamDataSize);

/* Text filters (200). */
typedef CVLBool (*TCVLModuleCallTextFilterA)(uintptr_t ModuleHandle, const char* TypeName,
                                             const char* TextData, int32_t TextLength);
typedef CVLBool (*TCVLModuleCallTextFilterW)(uintptr_t ModuleHandle, const CVLWideChar* TypeName,
                                             const CVLWideChar* TextData, int32_t TextLength);
typedef CVLBool (*TCVLModuleOutputTextA)(uintptr_t ModuleHandle, char* TextData, int32_t* TextLength);
typedef CVLBool (*TCVLModuleOutputTextW)(uintptr_t ModuleHandle, CVLWideChar* TextData, int32_t* TextLength);

/* Word generators (300). WordLength is the capacity of WordData (1024). */
typedef CVLBool (*TCVLModuleCallWordGeneratorA)(uintptr_t ModuleHandle, int32_t Collation,
                                                const char* TextData, int32_t TextLength, char* WordData,
                                                int32_t WordLength, int32_t* ResultWordLength,
                                                int32_t* Position, CVLBool SearchWords);
typedef CVLBool (*TCVLModuleCallWordGeneratorW)(uintptr_t ModuleHandle, int32_t Collation,
                                                const CVLWideChar* TextData, int32_t TextLength,
                                                CVLWideChar* WordData, int32_t WordLength,
                                                int32_t* ResultWordLength, int32_t* Position,
                                                CVLBool SearchWords);

/* Migrators (400). */
typedef CVLBool (*TCVLModuleGetParams)(uintptr_t ModuleHandle, void* ParamData, int32_t* ParamDataSize);
typedef CVLBool (*TCVLModuleSetParams)(uintptr_t ModuleHandle, void* ParamData, int32_t ParamDataSize);
/* GetCVLObjectNames, GetCVLTableNames, GetCVLViewNames, GetCVLFunctionNames,
 * GetCVLProcedureNames: a comma text (object names as name=type). */
typedef CVLBool (*TCVLModuleGetNamesA)(uintptr_t ModuleHandle, char* Names, int32_t* NamesLength);
typedef CVLBool (*TCVLModuleGetNamesW)(uintptr_t ModuleHandle, CVLWideChar* Names, int32_t* NamesLength);
/* GetCVLIndexNames, GetCVLTriggerNames: the names within one table. */
typedef CVLBool (*TCVLModuleGetNamesInTableA)(uintptr_t ModuleHandle, const char* TableName, char* Names,
                                              int32_t* NamesLength);
typedef CVLBool (*TCVLModuleGetNamesInTableW)(uintptr_t ModuleHandle, const CVLWideChar* TableName,
                                              CVLWideChar* Names, int32_t* NamesLength);
/* GetCVLCreateObjectStatement. */
typedef CVLBool (*TCVLModuleGetCreateObjectA)(uintptr_t ModuleHandle, const char* ObjectName,
                                              const char* ObjectType, CVLBool PostCreate, char* Statement,
                                              int32_t* StatementLength);
typedef CVLBool (*TCVLModuleGetCreateObjectW)(uintptr_t ModuleHandle, const CVLWideChar* ObjectName,
                                              const CVLWideChar* ObjectType, CVLBool PostCreate,
                                              CVLWideChar* Statement, int32_t* StatementLength);
/* GetCVLCreateTableStatement, GetCVLCreateViewStatement,
 * GetCVLCreateFunctionStatement, GetCVLCreateProcedureStatement,
 * GetCVLInsertStatement, GetCVLInsertParameterStatement: one statement for
 * one name. */
typedef CVLBool (*TCVLModuleGetStatementA)(uintptr_t ModuleHandle, const char* Name, char* Statement,
                                           int32_t* StatementLength);
typedef CVLBool (*TCVLModuleGetStatementW)(uintptr_t ModuleHandle, const CVLWideChar* Name,
                                           CVLWideChar* Statement, int32_t* StatementLength);
/* GetCVLCreateIndexStatement, GetCVLCreateTriggerStatement. */
typedef CVLBool (*TCVLModuleGetTableStatementA)(uintptr_t ModuleHandle, const char* TableName,
                                                const char* Name, char* Statement, int32_t* StatementLength);
typedef CVLBool (*TCVLModuleGetTableStatementW)(uintptr_t ModuleHandle, const CVLWideChar* TableName,
                                                const CVLWideChar* Name, CVLWideChar* Statement,
                                                int32_t* StatementLength);
typedef CVLBool (*TCVLModuleGetRowsToInsertA)(uintptr_t ModuleHandle, const char* TableName,
                                              int32_t* RowsToInsert);
typedef CVLBool (*TCVLModuleGetRowsToInsertW)(uintptr_t ModuleHandle, const CVLWideChar* TableName,
                                              int32_t* RowsToInsert);
typedef CVLBool (*TCVLModuleGetInsertParamsA)(uintptr_t ModuleHandle, const char* TableName,
                                              void* InsertParamData, int32_t* InsertParamDataSize);
typedef CVLBool (*TCVLModuleGetInsertParamsW)(uintptr_t ModuleHandle, const CVLWideChar* TableName,
                                              void* InsertParamData, int32_t* InsertParamDataSize);

/* The function type of each migrator call, by its exported name. */
typedef TCVLModuleGetNamesA TCVLModuleGetObjectNamesA;
typedef TCVLModuleGetNamesW TCVLModuleGetObjectNamesW;
typedef TCVLModuleGetCreateObjectA TCVLModuleGetCreateObjectStatementA;
typedef TCVLModuleGetCreateObjectW TCVLModuleGetCreateObjectStatementW;
typedef TCVLModuleGetNamesA TCVLModuleGetTableNamesA;
typedef TCVLModuleGetNamesW TCVLModuleGetTableNamesW;
typedef TCVLModuleGetStatementA TCVLModuleGetCreateTableStatementA;
typedef TCVLModuleGetStatementW TCVLModuleGetCreateTableStatementW;
typedef TCVLModuleGetNamesInTableA TCVLModuleGetIndexNamesA;
typedef TCVLModuleGetNamesInTableW TCVLModuleGetIndexNamesW;
typedef TCVLModuleGetTableStatementA TCVLModuleGetCreateIndexStatementA;
typedef TCVLModuleGetTableStatementW TCVLModuleGetCreateIndexStatementW;
typedef TCVLModuleGetNamesInTableA TCVLModuleGetTriggerNamesA;
typedef TCVLModuleGetNamesInTableW TCVLModuleGetTriggerNamesW;
typedef TCVLModuleGetTableStatementA TCVLModuleGetCreateTriggerStatementA;
typedef TCVLModuleGetTableStatementW TCVLModuleGetCreateTriggerStatementW;
typedef TCVLModuleGetNamesA TCVLModuleGetViewNamesA;
typedef TCVLModuleGetNamesW TCVLModuleGetViewNamesW;
typedef TCVLModuleGetStatementA TCVLModuleGetCreateViewStatementA;
typedef TCVLModuleGetStatementW TCVLModuleGetCreateViewStatementW;
typedef TCVLModuleGetNamesA TCVLModuleGetFunctionNamesA;
typedef TCVLModuleGetNamesW TCVLModuleGetFunctionNamesW;
typedef TCVLModuleGetStatementA TCVLModuleGetCreateFunctionStatementA;
typedef TCVLModuleGetStatementW TCVLModuleGetCreateFunctionStatementW;
typedef TCVLModuleGetNamesA TCVLModuleGetProcedureNamesA;
typedef TCVLModuleGetNamesW TCVLModuleGetProcedureNamesW;
typedef TCVLModuleGetStatementA TCVLModuleGetCreateProcedureStatementA;
typedef TCVLModuleGetStatementW TCVLModuleGetCreateProcedureStatementW;
typedef TCVLModuleGetStatementA TCVLModuleGetInsertStatementA;
typedef TCVLModuleGetStatementW TCVLModuleGetInsertStatementW;
typedef TCVLModuleGetStatementA TCVLModuleGetInsertParamStatementA;
typedef TCVLModuleGetStatementW TCVLModuleGetInsertParamStatementW;

#ifdef __cplusplus
}
#endif

#endif /* CVL_MODULE_API_H */
