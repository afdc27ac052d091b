// SPDX-License-Identifier: Apache-2.0
#include "host/host.h"

namespace vorma {

bool same_file_unchanged(const FileStatus& then, const FileStatus& now) {
  return then.device == now.device && then.inode == now.inode && then.size == now.size &&
         then.modified_ns == now.modified_ns && then.changed_ns == now.changed_ns;
}

}  // namespace vorma
