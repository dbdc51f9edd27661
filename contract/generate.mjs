// Derives both sides of the page <-> program contract from contract/page.json:
//   node generate.mjs cpp <out.h>   the C++ names, in namespace morvex::contract
//   node generate.mjs ts <out.ts>   the page's types
// A file is rewritten only when its text changes, so the builds that depend on it stay quiet.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const source = join(dirname(fileURLToPath(import.meta.url)), "page.json");
const contract = JSON.parse(readFileSync(source, "utf8"));
const banner = "Generated from contract/page.json by contract/generate.mjs: edit those, not this.";

const words = (name) => name.split(/[-_.]/).filter(Boolean);
const capital = (word) => word[0].toUpperCase() + word.slice(1);
const pascal = (name) => words(name).map(capital).join("");
const constant = (name) => "k" + pascal(name);
const quoted = (text) => JSON.stringify(text);

const known = new Set(["string", "number", "boolean", "void", ...Object.keys(contract.enums),
  ...Object.keys(contract.records)]);
function checked(type, where) {
  if (!known.has(type)) throw new Error(`${where}: unknown type ${type}`);
  return type;
}

function cppArray(name, items) {
  return `inline constexpr std::array<std::string_view, ${items.length}> ${name} = {${items.map(quoted).join(", ")}};`;
}

function cpp() {
  const out = [`// ${banner}`, "#pragma once", "", "#include <array>", "#include <string_view>", "",
    "namespace morvex::contract {", ""];
  for (const [name, values] of Object.entries(contract.enums)) {
    out.push(cppArray(`k${name}Values`, values));
  }
  out.push("", "// The members of each record, in the order the program writes them.", "namespace record {");
  for (const [name, record] of Object.entries(contract.records)) {
    const members = Object.keys(record.members);
    out.push(`struct ${name} {`);
    for (const member of members) out.push(`  static constexpr std::string_view ${constant(member)} = ${quoted(member)};`);
    out.push(`  static constexpr std::array<std::string_view, ${members.length}> kMembers = {${members.map(constant).join(", ")}};`, "};");
  }
  out.push("}  // namespace record", "", "// Each command's name and the names of its arguments.", "namespace command {");
  const commands = Object.entries(contract.commands);
  for (const [name, command] of commands) {
    out.push(`struct ${pascal(name)} {`, `  static constexpr std::string_view kName = ${quoted(name)};`);
    for (const [arg, type] of Object.entries(command.args)) {
      checked(type, `${name}.${arg}`);
      out.push(`  static constexpr std::string_view ${constant(arg)} = ${quoted(arg)};`);
    }
    out.push("};");
  }
  out.push("}  // namespace command", "", "namespace event {");
  for (const [name, payload] of Object.entries(contract.events)) {
    checked(payload, name);
    out.push(`struct ${pascal(name)} {`, `  static constexpr std::string_view kName = ${quoted(name)};`,
      `  using Payload = record::${payload};`, "};");
  }
  out.push("}  // namespace event", "",
    "// Calls handlers(command::X{}) for the command named `name`, so a handler that is missing for",
    "// one of them does not compile. False when no command has that name.",
    "template <class Handlers>", "bool dispatch(std::string_view name, Handlers&& handlers) {");
  for (const [name] of commands) {
    out.push(`  if (name == command::${pascal(name)}::kName) {`, `    handlers(command::${pascal(name)}{});`,
      "    return true;", "  }");
  }
  out.push("  return false;", "}", "");
  const window = contract.window;
  const operations = [...window.bridgeOperations,
    ...Object.values(window.methods).flatMap((method) => (method.operation ? [method.operation] : []))];
  out.push("// The shell operations the page's bridge may ask for.", cppArray("kPageOperations", operations), "",
    "}  // namespace morvex::contract", "");
  return out.join("\n");
}

function tsType(type, where) {
  checked(type, where);
  return type;
}

function ts() {
  const out = [`// ${banner}`, ""];
  for (const [name, values] of Object.entries(contract.enums)) {
    out.push(`export type ${name} = ${values.map(quoted).join(" | ")};`, "");
  }
  for (const [name, record] of Object.entries(contract.records)) {
    if (record.about) out.push(`/** ${record.about} */`);
    out.push(`export interface ${name} {`);
    for (const [member, type] of Object.entries(record.members)) out.push(`  ${member}: ${tsType(type, `${name}.${member}`)};`);
    out.push("}", "");
  }
  out.push("/** Each command's arguments and the value its promise resolves with. */", "export interface Commands {");
  for (const [name, command] of Object.entries(contract.commands)) {
    const args = Object.entries(command.args).map(([arg, type]) => `${arg}: ${tsType(type, `${name}.${arg}`)}`);
    out.push(`  ${name}: { args: { ${args.join("; ")} }; result: ${tsType(command.result, name)} };`);
  }
  out.push("}", "", "/** Each event's payload. */", "export interface Events {");
  for (const [name, payload] of Object.entries(contract.events)) out.push(`  ${quoted(name)}: ${tsType(payload, name)};`);
  out.push("}", "", `/** ${contract.window.about} */`, "export interface NativeWindow {", "  readonly label: string;");
  for (const [name, method] of Object.entries(contract.window.methods)) {
    if (method.event) {
      out.push("  /** Resolves with the function that ends the subscription. */",
        `  ${name}(handler: (value: ${tsType(method.event, name)}) => void): Promise<() => void>;`);
    } else {
      const args = Object.entries(method.args ?? {}).map(([arg, type]) => `${arg}: ${tsType(type, `${name}.${arg}`)}`);
      out.push(`  ${name}(${args.join(", ")}): Promise<${tsType(method.result, name)}>;`);
    }
  }
  out.push("}", "");
  return out.join("\n");
}

const [kind, target] = process.argv.slice(2);
const makers = { cpp, ts };
if (!makers[kind] || !target) {
  console.error("usage: node generate.mjs cpp|ts <output file>");
  process.exit(2);
}
const text = makers[kind]();
if (!existsSync(target) || readFileSync(target, "utf8") !== text) {
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, text);
}
