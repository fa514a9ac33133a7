# Read by cpack: puts the adapter types the build wrote from the adapter
# table into the package description.
file(READ "@QVR264_ADAPTER_TYPES_DESCRIPTION@" adapter_types)
string(REPLACE "<adapter types>" "${adapter_types}" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
