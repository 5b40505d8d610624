// node-opcua's own client as the baseline of the OPC UA benchmark (bench/opcua).
//
//   node bench-client.js --endpoint <url> --pki <folder> [--nodes 48]
//
// Connects, prints "READY", then runs one round per line read from standard input,
// "<read|write> <milliseconds> <requests in flight>": it reads, or writes, the record-sized node set
// Rec.0 .. Rec.<nodes-1> of server.js in one request each for that long and prints
// "ROUND <read|write> <operations> <milliseconds>". It ends when its input ends.
"use strict";

const path = require("path");
const {
  OPCUAClient,
  OPCUACertificateManager,
  AttributeIds,
  DataType,
  MessageSecurityMode,
  SecurityPolicy,
  StatusCodes,
} = require("node-opcua");

function option(name, fallback) {
  const i = process.argv.indexOf("--" + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const endpoint = option("endpoint");
const pki = option("pki");
if (!endpoint || !pki) {
  console.error("bench-client.js: --endpoint and --pki are required");
  process.exit(2);
}
const nodeCount = Number(option("nodes", "48"));

const RECORD_TYPES = [DataType.Boolean, DataType.Int16, DataType.Int32, DataType.Double];

const nodesToRead = [];
const nodesToWrite = [];
for (let i = 0; i < nodeCount; ++i) {
  const nodeId = "ns=1;s=Rec." + i;
  const dataType = RECORD_TYPES[i % RECORD_TYPES.length];
  nodesToRead.push({ nodeId, attributeId: AttributeIds.Value });
  nodesToWrite.push({
    nodeId,
    attributeId: AttributeIds.Value,
    value: { value: { dataType, value: dataType === DataType.Boolean ? true : i } },
  });
}

async function measure(operation, durationMs, concurrency) {
  let count = 0;
  const start = process.hrtime.bigint();
  const until = start + BigInt(durationMs) * 1000000n;
  async function worker() {
    while (process.hrtime.bigint() < until) {
      await operation();
      ++count;
    }
  }
  await Promise.all(Array.from({ length: concurrency }, worker));
  return [count, Number(process.hrtime.bigint() - start) / 1e6];
}

async function main() {
  const clientCertificateManager = new OPCUACertificateManager({
    rootFolder: path.join(pki, "client"),
    automaticallyAcceptUnknownCertificate: true,
  });
  const client = OPCUAClient.create({
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    clientCertificateManager,
    connectionStrategy: { maxRetry: 3, initialDelay: 100, maxDelay: 1000 },
  });
  await client.connect(endpoint);
  const session = await client.createSession();

  const read = async () => {
    const results = await session.read(nodesToRead, 0);
    if (results.length !== nodeCount || results[0].statusCode !== StatusCodes.Good) throw new Error("read failed");
  };
  const write = async () => {
    const results = await session.write(nodesToWrite);
    if (results.length !== nodeCount || results[0] !== StatusCodes.Good) throw new Error("write failed");
  };

  const operations = { read, write };
  console.log("READY");
  const lines = require("readline").createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [name, ms, concurrency] = line.trim().split(/\s+/);
    if (!operations[name]) continue;
    const [count, elapsed] = await measure(operations[name], Number(ms), Number(concurrency));
    console.log("ROUND " + name + " " + count + " " + elapsed.toFixed(3));
  }
  await session.close();
  await client.disconnect();
}

main().catch((err) => {
  console.error("bench-client.js:", err);
  process.exit(1);
});
