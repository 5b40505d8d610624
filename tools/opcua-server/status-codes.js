// Prints node-opcua's status codes, one "CODE <value> <name>" line each, for the name-table test.
"use strict";
const { StatusCodes } = require("node-opcua");
for (const code of Object.values(StatusCodes)) {
  if (code && typeof code.value === "number") console.log("CODE " + (code.value >>> 0) + " " + code.name);
}
