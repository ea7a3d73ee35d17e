# Read by cpack before it builds a package. Every time stamp in the .deb (its members, the
# control and data archives, every file in them) is the date of the changelog's latest entry,
# as Debian's own tools do it, so packaging the same build twice gives the same bytes. A date
# the caller sets wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_MARBELOW_CHANGELOG_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_MARBELOW_CHANGELOG_EPOCH}")
endif()
