# Writes OUTPUT, a C++ source defining vorn::net::tls::kWebRootsPem, from the certificate
# sections of the PEM bundle INPUT (comments and other text between them are dropped).
file(READ ${INPUT} bundle)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" sections "${bundle}")
list(LENGTH sections count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificates in ${INPUT}")
endif()
string(REPLACE ";" "\n" pem "${sections}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT} at build time; do not edit.
#include \"net/web_roots.h\"

namespace vorn::net::tls {

const std::size_t kWebRootsCount = ${count};
const std::string_view kWebRootsPem = R\"vorn_pem(${pem}
)vorn_pem\";

}  // namespace vorn::net::tls
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
