// The script classes of the rwnodes package: one line per class.  This list
// is the only place that names them: the package entry (rwnodespkg.cc)
// registers exactly these, and the build puts exactly these into the class
// index (CMakeLists.txt reads the names from here).
//
//   RWNODES_CLASS(script class, init function, new function)
//
// No include guard: the file is included once per use with a different
// definition of RWNODES_CLASS.

RWNODES_CLASS(rwlandmark, n_rwlandmark_init, n_rwlandmark_new)
RWNODES_CLASS(rwlandmarkrecords, n_rwlandmarkrecords_init, n_rwlandmarkrecords_new)
RWNODES_CLASS(rwchat, n_rwchat_init, n_rwchat_new)
