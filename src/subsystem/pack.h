// Pack: rewrite KOVYUF.DIR without purged entries, keep the old as KOVYUF.OLD.
#pragma once

namespace kov {

int kov_pack();

}  // namespace kov
