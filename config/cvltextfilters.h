// Text filters and word generators: configuration objects through which
// external modules take part in text indexes. A text filter (a module of
// type 200) turns the text of a row whose filter type column holds its type
// into plain text before it is split; a word generator (type 300) replaces
// the built-in word splitting of the text indexes that name it. The
// configuration's system word generator "Default" has no module and stands
// for the built-in splitting: it never loads one.
//
// Records (after the configuration object's): a text filter's FilterType
// and ModuleName, a word generator's ModuleName.
//
// Thread-safety: none (the objects belong to one session's root; each
// keeps one module handle, used by one thread at a time).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlinfotables.h"
#include "config/cvlmodules.h"

namespace cvl {

/// One text filter.
class TCVLTextFilter : public TCVLModuleClient {
 public:
  explicit TCVLTextFilter(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  /// From a text filter also the filter type and module name.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base comparison, the filter types exactly, the module names
  /// ignoring case.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  int32_t GetMemorySize() override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  const std::u16string& GetFilterType() const noexcept { return FFilterType; }
  /// A type that differs only in letter case is not taken.
  void SetFilterType(const std::u16string& Value);
  /// Opens the module and filters TextToFilter as FilterType (the row's
  /// type, passed on as it is).
  void FilterText(int32_t Collation, const std::u16string& FilterType, const std::u16string& TextToFilter,
                  std::u16string& FilteredText);

 private:
  std::u16string FFilterType;
};

/// One word generator.
class TCVLWordGenerator : public TCVLModuleClient {
 public:
  explicit TCVLWordGenerator(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base comparison and the module names ignoring case.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// Empty for the system generator (no module name).
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  /// The text indexes of the databases' catalogs name word generators.
  void SetDependencies() override;
  void RenameDependencies(const std::u16string& NewName) override;
  void DeleteDependencies() override;

  /// Opens the module and asks it for the next word of Text at Position.
  void GetNextTextIndexWord(int32_t Collation, const std::u16string& Text, int32_t& Position,
                            std::u16string& Word, bool SearchWords);
};

/// The text filters of a configuration.
class TCVLTextFilters : public TCVLConfigObjectsOf<TCVLTextFilter, TCVLConfigObjects> {
 public:
  explicit TCVLTextFilters(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLTextFilter* GetTextFilter(int32_t Index) const;
  /// The first member whose filter type equals SearchType ignoring case;
  /// null when there is none.
  TCVLTextFilter* FindByType(const std::u16string& SearchType) const;
  /// Closes every member's module, in list order.
  void CloseModules();
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// The word generators of a configuration.
class TCVLWordGenerators : public TCVLConfigObjectsOf<TCVLWordGenerator, TCVLConfigObjects> {
 public:
  explicit TCVLWordGenerators(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLWordGenerator* GetWordGenerator(int32_t Index) const;
  void CloseModules();
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
