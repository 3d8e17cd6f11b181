#include "platform/FolderEnum.h"

#include "platform/Path.h"

namespace platform {

CFolderEnum::CFolderEnum() = default;
CFolderEnum::~CFolderEnum() = default;

bool CFolderEnum::Open(const std::string& folder) {
  m_pListing.reset();
  m_strPath.clear();
  m_nPrefix = 0;
  const std::string absolute = AbsoluteFolderPath(folder);
  if (absolute.empty()) return false;
  m_pListing = OpenListing(absolute);
  if (m_pListing == nullptr) return false;
  m_strPath = JoinPath(absolute, "");
  m_nPrefix = m_strPath.size();
  return true;
}

bool CFolderEnum::Next() {
  if (m_pListing == nullptr) return false;
  std::string_view name;
  if (!NextName(*m_pListing, name)) {
    // The end of the folder, or a read error: either way there is nothing more to
    // offer, and the last entry stays current.
    m_pListing.reset();
    return false;
  }
  m_strPath.resize(m_nPrefix);
  m_strPath += name;
  return true;
}

}  // namespace platform
