// Writes the client library's .proto files from the field tables that its npm package ships.
//   node proto_from_tables.js <package folder> <output folder>
// Each <name>_pb.js of the package becomes <name>.proto, with its messages, nested messages,
// enums, oneofs, labels (proto2 required / optional / repeated) and maps.
"use strict";
const fs = require("fs");
const path = require("path");

const [packageDir, outDir] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!packageDir || !outDir) {
  process.stderr.write("usage: node proto_from_tables.js <package folder> <output folder>\n");
  process.exit(2);
}
const runtime = require(require.resolve("@bufbuild/protobuf", { paths: [packageDir] }));
const protoDir = path.join(packageDir, "proto");

const scalarNames = {
  1: "double", 2: "float", 3: "int64", 4: "uint64", 5: "int32", 6: "fixed64", 7: "fixed32",
  8: "bool", 9: "string", 12: "bytes", 13: "uint32", 15: "sfixed32", 16: "sfixed64",
  17: "sint32", 18: "sint64",
};

function enumType(value) {
  if (value === null || typeof value !== "object") return null;
  try {
    const type = runtime.proto2.getEnumType(value);
    return type && type.typeName ? type : null;
  } catch (e) {
    return null;
  }
}

// Every module's types, and which module defines each full type name.
const modules = fs.readdirSync(protoDir).filter((f) => f.endsWith("_pb.js")).sort();
const ownerOf = new Map();
const contents = new Map();
let packageName = null;
for (const file of modules) {
  const name = file.replace(/_pb\.js$/, "");
  const exports = require(path.join(protoDir, file));
  const messages = [];
  const enums = [];
  for (const value of Object.values(exports)) {
    if (typeof value === "function" && value.typeName && value.fields) {
      messages.push(value);
      ownerOf.set(value.typeName, name);
    } else {
      const type = enumType(value);
      if (type) {
        enums.push(type);
        ownerOf.set(type.typeName, name);
      }
    }
  }
  contents.set(name, { messages, enums });
  const sample = messages[0] || enums[0];
  if (sample && !packageName) packageName = sample.typeName.split(".").slice(0, -1).join(".");
}
if (!packageName) throw new Error("no types found in " + protoDir);

function typeRef(field, uses) {
  if (field.kind === "scalar") return scalarNames[field.T];
  // Message and enum fields both carry their type, with its full name, in T.
  const typeName = field.T.typeName;
  uses.add(ownerOf.get(typeName));
  return "." + typeName;
}

function mapValueRef(value, uses) {
  if (value.kind === "scalar") return scalarNames[value.T];
  return typeRef(value, uses);
}

function writeEnum(type, indent, out) {
  out.push(`${indent}enum ${type.typeName.split(".").pop()} {`);
  for (const v of type.values) out.push(`${indent}  ${v.name} = ${v.no};`);
  out.push(`${indent}}`);
}

function fieldLine(field, indent, uses, inOneof) {
  if (field.kind === "map") {
    return `${indent}map<${scalarNames[field.K]}, ${mapValueRef(field.V, uses)}> ${field.name} = ${field.no};`;
  }
  let label = "";
  if (!inOneof) label = field.repeated ? "repeated " : field.req ? "required " : "optional ";
  const options = field.packed ? " [packed = true]" : "";
  return `${indent}${label}${typeRef(field, uses)} ${field.name} = ${field.no}${options};`;
}

function writeMessage(type, children, indent, uses, out) {
  out.push(`${indent}message ${type.typeName.split(".").pop()} {`);
  for (const child of children.get(type.typeName) || []) {
    if (child.fields) writeMessage(child, children, indent + "  ", uses, out);
    else writeEnum(child, indent + "  ", out);
  }
  const written = new Set();
  for (const field of type.fields.list()) {
    if (field.oneof) {
      if (written.has(field.oneof.name)) continue;
      written.add(field.oneof.name);
      out.push(`${indent}  oneof ${field.oneof.name} {`);
      for (const member of field.oneof.fields) out.push(fieldLine(member, indent + "    ", uses, true));
      out.push(`${indent}  }`);
    } else {
      out.push(fieldLine(field, indent + "  ", uses, false));
    }
  }
  out.push(`${indent}}`);
}

fs.mkdirSync(outDir, { recursive: true });
for (const [name, { messages, enums }] of contents) {
  const all = [...messages, ...enums];
  const known = new Set(all.map((t) => t.typeName));
  const children = new Map();
  const top = [];
  for (const type of all) {
    const parent = type.typeName.split(".").slice(0, -1).join(".");
    if (known.has(parent)) {
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(type);
    } else {
      top.push(type);
    }
  }
  const uses = new Set();
  const body = [];
  for (const type of top) {
    if (type.fields) writeMessage(type, children, "", uses, body);
    else writeEnum(type, "", body);
    body.push("");
  }
  uses.delete(name);
  uses.delete(undefined);
  const head = [
    "// Generated from the client library's field tables; do not edit.",
    'syntax = "proto2";',
    "",
    `package ${packageName};`,
    "",
    ...[...uses].sort().map((u) => `import "${u}.proto";`),
    "",
  ];
  const text = head.concat(body).join("\n");
  const target = path.join(outDir, name + ".proto");
  // Unchanged files keep their time, so the compiler's outputs are not rebuilt for nothing.
  if (!fs.existsSync(target) || fs.readFileSync(target, "utf8") !== text) fs.writeFileSync(target, text);
}
