# The request/reply part of libcorla-rux-kupolix: per command interface its clients, server binding,
# synchronous adapter and the exported Client and Server_registerService factories, generated from
# the definition document. Generated public headers: kupolix/rux/<Interface>Rr.hpp.
corla_generate(kupolix-rr-code
  DOCUMENT ${KUPOLIX_DOCUMENT}
  OUTPUT_DIR ${rux_generated_dir}
  EMITTERS rux-rr
  OUTPUTS_VAR kupolix_rr_outputs)
set(kupolix_rr_sources ${kupolix_rr_outputs})
list(FILTER kupolix_rr_sources INCLUDE REGEX "\\.cpp$")
target_sources(corla-rux-kupolix PRIVATE ${kupolix_rr_sources})
add_dependencies(corla-rux-kupolix kupolix-rr-code)
