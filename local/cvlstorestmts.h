// The store statements of a local session: the three store choices (SET
// BACKUPS STORE, SET UPDATES STORE, SET FILES STORE), CREATE, ALTER, DROP
// and RENAME STORE, and the file statements COPY FILE, RENAME FILE and
// DELETE FILE. The statement evaluator calls them with the session it runs
// in. Each reports its start, completion or failure through the session's
// status messages; the definition statements run inside a configuration
// update, which a failure cancels.
//
// CREATE and ALTER STORE are split around the evaluator's work on the
// returned definition: Begin, then End, or Cancel on any error after Begin
// returned. Errors of a store (1306 "Error with the store S (...)") are the
// session's StoreStreamError family.
//
// The session's CreateStoreManager, which makes the local store manager,
// is defined with these statements (cvlstorestmts.cpp).
//
// Thread-safety: none; a session is used by one thread at a time.
#pragma once

#include <string>

#include "storage/cvlsessionmgr.h"

namespace cvl {

class TCVLLocalSessionManager;
class TCVLStore;

/// Privilege numbers the file statements check.
inline constexpr int32_t kStorePrivilegeCreate = 4;
inline constexpr int32_t kStorePrivilegeAlter = 5;
inline constexpr int32_t kStorePrivilegeDrop = 6;

/// The store must exist and be visible to the current user; an empty name
/// clears the choice.
void SetBackupsStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName);
void SetUpdatesStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName);
void SetFilesStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName);

/// A new definition, in no list yet, inside an open configuration update.
TCVLStore* BeginCreateStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName);
/// Adds the store to the configuration and writes it.
void EndCreateStore(TCVLLocalSessionManager& Session, TCVLStore& Store);
/// Frees a store that is in no list (Store becomes null) and cancels the
/// update.
void CancelCreateStore(TCVLLocalSessionManager& Session, TCVLStore*& Store);

/// The definition, exclusively locked (no session may have it open).
TCVLStore* BeginAlterStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName);
void EndAlterStore(TCVLLocalSessionManager& Session, TCVLStore& Store);
/// Store may be null (the lookup failed).
void CancelAlterStore(TCVLLocalSessionManager& Session, TCVLStore* Store);

/// Removes the definition; unless KeepContents, a local store's backup,
/// update and ".Tmp" files go, and its folder when nothing else is left.
void DropStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName, bool KeepContents);
/// A new name; the files and path stay.
void RenameStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                 const std::u16string& NewStoreName);

/// The privilege a change to a store's files needs, checked the same for
/// the file statements and for a server's store requests: Create for a copy
/// (on the store the copy goes to) and for a write, Alter for a rename, Drop
/// for a delete. 503 "The current user does not have the proper privileges
/// to perform this operation (<operation>)" when the current user lacks it;
/// StoreName is the store's name as the caller gives it.
void CheckStoreFileChange(TCVLLocalSessionManager& Session, TCVLStore& Store, const std::u16string& StoreName,
                          TCVLStoreFileChange Change, const std::u16string& FileName,
                          const std::u16string& NewFileName);

/// Copies a file within the store, or into TargetStoreName when that names
/// another store (the Create privilege on the target store is checked).
void CopyStoreFile(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                   const std::u16string& FileName, const std::u16string& NewFileName,
                   const std::u16string& TargetStoreName);
void RenameStoreFile(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                     const std::u16string& FileName, const std::u16string& NewFileName);
/// A missing file is no error.
void DeleteStoreFile(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                     const std::u16string& FileName);

}  // namespace cvl
