// Prints the mappings of the npm package "codepage" for the pages named on the command
// line as JSON: {"page": [[code, "text"], ...]}, code being the byte or (lead << 8 | trail).
// Unmapped codes (absent or U+FFFD) are left out. Run with NODE_PATH pointing at the
// folder where the package was installed.
const tables = require("codepage");
const out = {};
for (const page of process.argv.slice(2)) {
  const table = tables[page];
  if (!table) throw new Error("the codepage package has no page " + page);
  const pairs = [];
  table.dec.forEach((text, code) => {
    if (text !== undefined && text !== "" && text !== "\ufffd") pairs.push([code, text]);
  });
  out[page] = pairs;
}
process.stdout.write(JSON.stringify(out));
