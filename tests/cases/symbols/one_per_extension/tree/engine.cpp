/*
 * Declares an empty class Engine inside namespace app.
 */
namespace app {
class Engine {
};
}
