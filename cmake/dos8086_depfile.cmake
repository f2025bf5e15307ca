# wpp's dependency file names the source by its bare file name, which the
# build would take as a file in the build directory that is never there, and
# so build the object again every time.  Run after wpp as
#   cmake -DDEPFILE=<object>.d -DSOURCE=<absolute source> -P dos8086_depfile.cmake
# it puts the source's whole path in its place.
file(READ ${DEPFILE} depends)
get_filename_component(name ${SOURCE} NAME)
string(REPLACE " ${name} " " ${SOURCE} " depends "${depends} ")
file(WRITE ${DEPFILE} "${depends}")
