// libdvsecdoc.so is assembled from the archives of the layers under src/, each linked whole;
// this unit only gives the shared library a source of its own.
