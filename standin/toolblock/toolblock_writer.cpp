/*
 * Fills a named shared-memory object with a fixed structure followed by the user id as text.
 * Writing opens or creates the object, sets its mode and size, clears it and copies both parts in.
 * Exceptions become a false result with their text in error.
 */
#include "toolblock_writer.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "toolparam.h"

namespace nubilo::standin {

namespace bip = boost::interprocess;

bool WriteToolBlock(const ToolBlockFields& fields, std::string* error) {
    try {
        bip::permissions perms;
        perms.set_permissions(fields.mode);
        bip::shared_memory_object shm(bip::open_or_create, zoru::kToolParamterName, bip::read_write, perms);
        ::fchmod(shm.get_mapping_handle().handle, fields.mode);
        shm.truncate(static_cast<bip::offset_t>(fields.size));
        // An empty object cannot be mapped, so it is left at size zero.
        if (fields.size == 0) return true;
        bip::mapped_region region(shm, bip::read_write);
        auto* bytes = static_cast<unsigned char*>(region.get_address());
        // Clears what an earlier, longer user id left behind and supplies the terminator after the
        // new one.
        std::memset(bytes, 0, fields.size);

        zoru::GAME_TOOL_PARAMTER block{};
        block.test = fields.test ? 1 : 0;
        block.log_level = fields.log_level;
        // Copying one byte less than the field leaves the last zero of block in place.
        std::strncpy(block.channel, fields.channel.c_str(), sizeof block.channel - 1);
        block.tool = fields.tool ? 1 : 0;
        block.launcher_debug_port = fields.launcher_debug_port;
        block.player_debug_port = fields.player_debug_port;
        block.launcher_debug_port_wk = fields.launcher_debug_port_wk;
        // A size below the structure's writes only its beginning.
        std::memcpy(bytes, &block, std::min(sizeof block, fields.size));
        if (fields.size > zoru::kToolParamterUidOffset) {
            // One byte stays zero as terminator; with 80 fixed bytes, size 208 leaves room for
            // 127, and a longer id is cut.
            const size_t room = fields.size - zoru::kToolParamterUidOffset - 1;
            std::memcpy(bytes + zoru::kToolParamterUidOffset, fields.uid.data(),
                        std::min(room, fields.uid.size()));
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool RemoveToolBlock() {
    return bip::shared_memory_object::remove(zoru::kToolParamterName);
}

}  // namespace nubilo::standin
