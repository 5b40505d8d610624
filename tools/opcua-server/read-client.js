// node-opcua's own client reading nodes once, for the tests that check what our publisher wrote.
//
//   node read-client.js --endpoint <url> --pki <folder> <node id> ...
//
// Prints one line per node, "VALUE <node id> <status> <data type> <value> <source time in ms since
// the Unix epoch> <source picoseconds>", and exits.
"use strict";

const path = require("path");
const {
  OPCUAClient,
  OPCUACertificateManager,
  AttributeIds,
  DataType,
  MessageSecurityMode,
  SecurityPolicy,
} = require("node-opcua");

function option(name) {
  const i = process.argv.indexOf("--" + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : undefined;
}

async function main() {
  const endpoint = option("endpoint");
  const pki = option("pki");
  const nodes = [];
  for (let i = 2; i < process.argv.length; ++i) {
    if (process.argv[i].startsWith("--")) ++i;  // an option and its value
    else nodes.push(process.argv[i]);
  }
  const client = OPCUAClient.create({
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    clientCertificateManager: new OPCUACertificateManager({
      rootFolder: path.join(pki, "client"),
      automaticallyAcceptUnknownCertificate: true,
    }),
    connectionStrategy: { maxRetry: 3, initialDelay: 100, maxDelay: 1000 },
  });
  await client.connect(endpoint);
  const session = await client.createSession();
  const results = await session.read(nodes.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value })), 0);
  results.forEach((dv, i) => {
    const source = dv.sourceTimestamp ? dv.sourceTimestamp.getTime() : 0;
    console.log(["VALUE", nodes[i], dv.statusCode.name, DataType[dv.value.dataType], dv.value.value, source,
                 dv.sourcePicoseconds || 0].join(" "));
  });
  await session.close();
  await client.disconnect();
}

main().catch((err) => {
  console.error("read-client.js:", err);
  process.exit(1);
});
