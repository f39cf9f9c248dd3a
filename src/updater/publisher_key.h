// The publisher's public key built into this shell: the PEM file named by the build option
// IXO_UPDATE_KEY (generated publisher_key.cpp). The empty text in a build without one.
#pragma once

namespace ixo {

const char* builtInPublisherKeyPem();

}  // namespace ixo
