// The two walks of the catalog front end, for the catalog and its --json
// document alike.
#pragma once

namespace kov {

// What the front end does with the KOVYUF.DIR it opens: lists it, or hands
// it to the verify walk (which works on directories only: no disc is
// offered then).
enum class catalog_walk { listing, verify };

}  // namespace kov
