# The targets' facts, from the file the scripts source (scripts/targets.sh,
# one `name[arch]=value` a line). brevolt_target_facts(ARCH) sets
# BREVOLT_<NAME> to ARCH's value of each fact (a list where it has spaces); a
# fact ARCH lacks stays unset. The toolchain files include this file too.
set(BREVOLT_TARGETS_FILE ${CMAKE_CURRENT_LIST_DIR}/../scripts/targets.sh)

function(brevolt_target_facts arch)
  file(STRINGS ${BREVOLT_TARGETS_FILE} facts REGEX "^[a-z0-9_]+\\[${arch}\\]=")
  foreach(fact IN LISTS facts)
    if(fact MATCHES "^([a-z0-9_]+)\\[${arch}\\]=\"?([^\"]*)\"?$")
      string(TOUPPER "BREVOLT_${CMAKE_MATCH_1}" name)
      separate_arguments(value UNIX_COMMAND "${CMAKE_MATCH_2}")
      set(${name} "${value}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
