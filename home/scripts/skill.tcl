# skill:: procedures called by the Rollway data server and session set-up.
namespace eval skill {
}
