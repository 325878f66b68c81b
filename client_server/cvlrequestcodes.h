// The codes of the client/server exchange: every request a remote session
// sends, the callbacks a server sends while a request runs and the answers
// to them, the reply codes, and the protocol versions that decide which
// fields a body carries.
//
// A field that a later engine version added is written and read only when
// the peer's version (its Currency raw value: 2.16 is 21600) is at least that
// version; the reader then uses the stated default.
#pragma once

#include <cstdint>

#include "foundation/cvltype.h"

namespace cvl {

// ---- Versions ----------------------------------------------------------------

/// This engine's version (2.31), build and client/server type.
inline constexpr Currency kEngineVersion = Currency::FromRaw(23100);
inline constexpr int32_t kEngineBuild = 11;
inline constexpr char16_t kEngineClientServerType[] = u"CVLFWKCS";
/// The first versions with: error line and column; the ODBC version; the
/// reserved connect flag; the session's unique identifier; the cache sizes.
inline constexpr Currency kVersionErrorPosition = Currency::FromRaw(10900);
inline constexpr Currency kVersionODBC = Currency::FromRaw(20100);
inline constexpr Currency kVersionReservedFlag = Currency::FromRaw(20300);
inline constexpr Currency kVersionUniqueID = Currency::FromRaw(21600);
inline constexpr Currency kVersionCacheSizes = Currency::FromRaw(22800);
/// The cursor requests' versions: Initialize Row is sent (1.03), Cancel Row
/// is sent (1.04), the Open Table reply's read-only flag (1.06), Refresh's
/// result (2.01), the Open Table reply's cursor columns and Start
/// Transaction's lock timeout (2.03), Lock Row's retry count and wait time
/// (2.04), the initialised row's modified flags (2.05) and BLOB contents
/// (2.07), the plain row form of the lock requests' readers (2.07 up to below
/// 2.08), and the three options of Apply Cached Updates (2.29).
inline constexpr Currency kVersionInitializeRow = Currency::FromRaw(10300);
inline constexpr Currency kVersionCancelRow = Currency::FromRaw(10400);
inline constexpr Currency kVersionOpenTableReadOnly = Currency::FromRaw(10600);
inline constexpr Currency kVersionRefreshResult = Currency::FromRaw(20100);
inline constexpr Currency kVersionCursorColumns = Currency::FromRaw(20300);
inline constexpr Currency kVersionTransactionTimeout = Currency::FromRaw(20300);
inline constexpr Currency kVersionLockRowWait = Currency::FromRaw(20400);
inline constexpr Currency kVersionRowModifiedFlags = Currency::FromRaw(20500);
inline constexpr Currency kVersionRowBlobs = Currency::FromRaw(20700);
inline constexpr Currency kVersionPlainLockRowEnd = Currency::FromRaw(20800);
inline constexpr Currency kVersionApplyOptions = Currency::FromRaw(22900);
/// The statement, procedure and script requests' versions: the procedure's
/// message wishes (1.02), the output parameters and elapsed times of the
/// execute replies (1.06), the debug-exceptions wish (2.02) and the
/// statement's result flag (2.08).
inline constexpr Currency kVersionProcedureMessages = Currency::FromRaw(10200);
inline constexpr Currency kVersionOutputParams = Currency::FromRaw(10600);
inline constexpr Currency kVersionDebugExceptions = Currency::FromRaw(20200);
inline constexpr Currency kVersionStmtResult = Currency::FromRaw(20800);

// ---- Replies -------------------------------------------------------------------

inline constexpr int32_t kReplySuccess = 0;
/// A failure that is not an engine error; also the answer to a callback
/// other than the login.
inline constexpr int32_t kReplyGeneralError = 9999;

// ---- Requests of a remote session (client to server) ------------------------

inline constexpr int32_t kRequestConnect = 2;
inline constexpr int32_t kRequestLogin = 3;
inline constexpr int32_t kRequestLogout = 4;
inline constexpr int32_t kRequestReconnect = 5;
inline constexpr int32_t kRequestRowLockParams = 8;
inline constexpr int32_t kRequestOpenDatabase = 33;
inline constexpr int32_t kRequestCloseDatabase = 34;
inline constexpr int32_t kRequestOpenStore = 38;
inline constexpr int32_t kRequestCloseStore = 39;
inline constexpr int32_t kRequestStartTransaction = 40;
inline constexpr int32_t kRequestCommit = 41;
inline constexpr int32_t kRequestRollback = 42;
inline constexpr int32_t kRequestOpenTable = 123;
inline constexpr int32_t kRequestRefreshCursor = 180;
inline constexpr int32_t kRequestFlushCursor = 181;
inline constexpr int32_t kRequestEmptyCursor = 183;
inline constexpr int32_t kRequestFreeCursor = 184;
inline constexpr int32_t kRequestReadBlob = 190;
inline constexpr int32_t kRequestSetActiveIndex = 200;
inline constexpr int32_t kRequestFirstRow = 210;
inline constexpr int32_t kRequestLastRow = 211;
inline constexpr int32_t kRequestNextRow = 212;
inline constexpr int32_t kRequestPriorRow = 213;
inline constexpr int32_t kRequestSetToSequenceNumber = 214;
inline constexpr int32_t kRequestSetRowNumber = 215;
inline constexpr int32_t kRequestSetToRowValues = 216;
inline constexpr int32_t kRequestSetToBookmark = 217;
inline constexpr int32_t kRequestLocateRow = 218;
inline constexpr int32_t kRequestFindRow = 219;
inline constexpr int32_t kRequestSetRange = 220;
inline constexpr int32_t kRequestCancelRange = 221;
inline constexpr int32_t kRequestCreateFilter = 222;
inline constexpr int32_t kRequestDropFilter = 223;
inline constexpr int32_t kRequestActivateFilter = 224;
inline constexpr int32_t kRequestDeactivateFilter = 225;
/// Sent by a remote cursor; a server serves neither (invalid request).
inline constexpr int32_t kRequestSetSequenceRange = 226;
inline constexpr int32_t kRequestCancelSequenceRange = 227;
inline constexpr int32_t kRequestLockRow = 230;
inline constexpr int32_t kRequestUnlockRow = 231;
inline constexpr int32_t kRequestUnlockAllRows = 232;
inline constexpr int32_t kRequestInitializeRow = 233;
inline constexpr int32_t kRequestGetCurrentRow = 234;
inline constexpr int32_t kRequestInsertRow = 235;
inline constexpr int32_t kRequestUpdateRow = 236;
inline constexpr int32_t kRequestDeleteRow = 237;
inline constexpr int32_t kRequestCancelRow = 238;
inline constexpr int32_t kRequestLoadFromStream = 240;
inline constexpr int32_t kRequestSaveToStream = 241;
inline constexpr int32_t kRequestApplyUpdates = 243;
inline constexpr int32_t kRequestImport = 245;
inline constexpr int32_t kRequestExport = 246;
inline constexpr int32_t kRequestPrepareStatement = 250;
inline constexpr int32_t kRequestExecuteStatement = 251;
inline constexpr int32_t kRequestFreeStatement = 252;
inline constexpr int32_t kRequestFreeCachedStatements = 253;
inline constexpr int32_t kRequestPrepareProcedure = 260;
inline constexpr int32_t kRequestExecuteProcedure = 261;
inline constexpr int32_t kRequestFreeProcedure = 262;
inline constexpr int32_t kRequestFreeCachedProcedures = 263;
inline constexpr int32_t kRequestServerName = 300;
inline constexpr int32_t kRequestServerDescription = 301;
inline constexpr int32_t kRequestDateTime = 303;
inline constexpr int32_t kRequestUTCDateTime = 304;
inline constexpr int32_t kRequestPrepareScript = 360;
inline constexpr int32_t kRequestExecuteScript = 361;
inline constexpr int32_t kRequestFreeScript = 362;
inline constexpr int32_t kRequestDebugScript = 363;
inline constexpr int32_t kRequestGetDebugCursor = 364;
inline constexpr int32_t kRequestSetScriptBreakpoint = 365;
inline constexpr int32_t kRequestScriptBreakpointSet = 366;
inline constexpr int32_t kRequestRemoveScriptBreakpoint = 367;
inline constexpr int32_t kRequestPauseScript = 368;
inline constexpr int32_t kRequestStepOverScript = 369;
inline constexpr int32_t kRequestStepIntoScript = 370;
inline constexpr int32_t kRequestResumeScript = 371;
inline constexpr int32_t kRequestStopScript = 372;
inline constexpr int32_t kRequestGetScriptVariableNames = 373;
inline constexpr int32_t kRequestGetScriptVariableData = 374;
inline constexpr int32_t kRequestListFiles = 401;
inline constexpr int32_t kRequestBeginReadFile = 402;
inline constexpr int32_t kRequestReadFile = 403;
inline constexpr int32_t kRequestCancelReadFile = 404;
inline constexpr int32_t kRequestEndReadFile = 405;
inline constexpr int32_t kRequestBeginWriteFile = 406;
inline constexpr int32_t kRequestWriteFile = 407;
inline constexpr int32_t kRequestCancelWriteFile = 408;
inline constexpr int32_t kRequestEndWriteFile = 409;
inline constexpr int32_t kRequestCopyFile = 410;
inline constexpr int32_t kRequestRenameFile = 411;
inline constexpr int32_t kRequestDeleteFile = 412;
inline constexpr int32_t kRequestPing = 800;
inline constexpr int32_t kRequestUserRequest = 10000;

// ---- Callbacks (server to client) and the answers to them -------------------

inline constexpr int32_t kCallbackLogin = 9000;
inline constexpr int32_t kCallbackProgress = 9001;
inline constexpr int32_t kCallbackStatusMessage = 9002;
inline constexpr int32_t kCallbackLogMessage = 9003;
inline constexpr int32_t kCallbackDebugNotification = 9004;
inline constexpr int32_t kCallbackDebugCompletion = 9005;
/// Ignored by the client, which goes on waiting for its reply.
inline constexpr int32_t kCallbackIgnored = 9500;
inline constexpr int32_t kAnswerLoginCallback = 9998;
inline constexpr int32_t kAnswerCallback = 9999;

// ---- Connection errors ---------------------------------------------------------

inline constexpr int32_t kErrorLoginFailed = 501;
inline constexpr int32_t kErrorCannotConnect = 1100;
inline constexpr int32_t kErrorConnectionLost = 1101;
inline constexpr int32_t kErrorClientConnectionLost = 1102;
inline constexpr int32_t kErrorInvalidRequest = 1103;
inline constexpr int32_t kErrorAddressBlocked = 1104;
inline constexpr int32_t kErrorEncryptedRequired = 1105;
inline constexpr int32_t kErrorSessionNotPresent = 1107;

}  // namespace cvl
