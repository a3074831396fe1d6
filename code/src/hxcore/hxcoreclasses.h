// The script classes of the hxcore package: one line per class, a
// superclass before its subclasses.  This list is the only place that names
// them: the package entry (hxcorepkg.cc) registers exactly these, and the
// build puts exactly these into the class index (CMakeLists.txt reads the
// names from here).
//
//   HXCORE_CLASS(script class, init function, new function)
//
// No include guard: the file is included once per use with a different
// definition of HXCORE_CLASS.

HXCORE_CLASS(hxrenderhandler, n_hxrenderhandler_init, n_hxrenderhandler_new)
HXCORE_CLASS(hxinputhandler, n_hxinputhandler_init, n_hxinputhandler_new)
HXCORE_CLASS(hxproximity, n_hxproximity_init, n_hxproximity_new)
HXCORE_CLASS(hxtracker, n_hxtracker_init, n_hxtracker_new)
HXCORE_CLASS(hxcollisionmgr, n_hxcollisionmgr_init, n_hxcollisionmgr_new)
HXCORE_CLASS(hxpickserver, n_hxpickserver_init, n_hxpickserver_new)
