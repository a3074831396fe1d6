# data:: procedures: data::encrypt turns the closed session files into
# ".gpg" files in home:data/.
namespace eval data {
}
