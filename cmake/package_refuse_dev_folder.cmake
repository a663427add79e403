message(FATAL_ERROR "this build tree serves pages from the source tree's web/ "
  "(SKRYER_DEV_FOLDER=ON): build the package with scripts/package, or configure with -DSKRYER_DEV_FOLDER=OFF")
