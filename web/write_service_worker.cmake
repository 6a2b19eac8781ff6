# Writes the page's service worker from its template: the cache's name carries the project's
# version and a digest of every file the worker keeps, so that a new build, whatever changed in
# it, replaces the cache of the last.
# -DTEMPLATE=... -DOUTPUT=... -DPAGE_DIR=... -DVERSION=... -DFILES=a;b;c
set(digests "")
foreach(name ${FILES})
  file(SHA256 "${PAGE_DIR}/${name}" digest)
  string(APPEND digests "${name} ${digest}\n")
endforeach()
string(SHA256 whole "${digests}")
string(SUBSTRING "${whole}" 0 16 whole)
set(GRALL_CACHE_NAME "grall-${VERSION}-${whole}")
set(quoted "'./'")
foreach(name ${FILES})
  string(APPEND quoted ", '${name}'")
endforeach()
set(GRALL_CACHE_FILES "${quoted}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
