// Where named shared objects are files, they live in the data folder's "ipc" folder.
#include <string>

#include "mqueue.h"

namespace boost::interprocess::ipcdetail {

void get_shared_dir(std::string& shared_dir) {
    zoru::GetSharedDir(shared_dir);
}

}  // namespace boost::interprocess::ipcdetail
