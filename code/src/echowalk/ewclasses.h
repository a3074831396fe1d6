// The script classes of the echowalk package, in the order the package
// registers them (a superclass before its subclasses).  This list is the
// only place that names them: the package entry (ewpkg.cc) registers
// exactly these, and the build puts exactly these into the class index
// (CMakeLists.txt reads the names from here).
//
//   EW_CLASS(script class, init function, fini function, new function)
//
// Each class's three functions are defined with its script commands
// (<class>_cmds.cc).  No include guard: the file is included once per use
// with a different definition of EW_CLASS.

EW_CLASS(ewrenderhandler, n_ewrenderhandler_init, n_ewrenderhandler_fini, n_ewrenderhandler_new)
EW_CLASS(ewinputhandler, n_ewinputhandler_init, n_ewinputhandler_fini, n_ewinputhandler_new)
EW_CLASS(ewclient, n_ewclient_init, n_ewclient_fini, n_ewclient_new)
EW_CLASS(ewlink, n_ewlink_init, n_ewlink_fini, n_ewlink_new)
EW_CLASS(ewapp, n_ewapp_init, n_ewapp_fini, n_ewapp_new)
EW_CLASS(ewavatar, n_ewavatar_init, n_ewavatar_fini, n_ewavatar_new)
EW_CLASS(ewavstudent, n_ewavstudent_init, n_ewavstudent_fini, n_ewavstudent_new)
EW_CLASS(ewavteacher, n_ewavteacher_init, n_ewavteacher_fini, n_ewavteacher_new)
EW_CLASS(ewdataserver, n_ewdataserver_init, n_ewdataserver_fini, n_ewdataserver_new)
EW_CLASS(ewsndobj, n_ewsndobj_init, n_ewsndobj_fini, n_ewsndobj_new)
EW_CLASS(ewsndobjloader, n_ewsndobjloader_init, n_ewsndobjloader_fini, n_ewsndobjloader_new)
