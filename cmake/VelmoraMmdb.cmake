# MaxMind DB files built from readable JSON sources by tools/write_mmdb.pl,
# so that no binary database is ever committed.
find_package(Perl REQUIRED)

set(VELMORA_WRITE_MMDB ${CMAKE_SOURCE_DIR}/tools/write_mmdb.pl)

# velmora_write_mmdb(<source.json> <output.mmdb>): a build rule that writes
# <output.mmdb> from <source.json> whenever either the source or the writer
# changes. Hang the output on a target (add_custom_target ... DEPENDS) in the
# same directory.
function(velmora_write_mmdb source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${PERL_EXECUTABLE} ${VELMORA_WRITE_MMDB} ${source} ${output}
    DEPENDS ${source} ${VELMORA_WRITE_MMDB}
    COMMENT "Writing MaxMind DB ${output}"
    VERBATIM)
endfunction()
