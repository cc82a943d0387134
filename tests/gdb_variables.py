# Run inside gdb by tests/variables-test. At the entry of each function that
# the trace's instrumentation calls before a load or store, reads the
# variables of the traced frame that called it, as gdb finds them in the
# debug information, and writes one JSON object a line to the file that
# $GDB_VARIABLES_OUT names. The program runs with the arguments in
# $GDB_PROGRAM_ARGS, its output going to the file that $GDB_PROGRAM_OUT names.
import json
import os

import gdb


# The functions that the instrumentation calls before a load or store, from
# the table that the build makes the trace's own from.
def loads_and_stores():
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "entry_points.txt")
    with open(table, encoding="utf-8") as rows:
        fields = [row.split() for row in rows if row.strip() and not row.startswith("#")]
    return [row[0] for row in fields if row[1] in ("read", "write")]


ENTRIES = loads_and_stores()
SCALARS = (gdb.TYPE_CODE_PTR, gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL)
records = open(os.environ["GDB_VARIABLES_OUT"], "w", encoding="utf-8")


def value_of(symbol, frame):
    try:
        value = symbol.value(frame)
        if value.is_optimized_out:
            return {"name": symbol.name, "kind": "optimised out"}
        return {"name": symbol.name, "kind": "value", "value": int(value)}
    except gdb.error as error:
        return {"name": symbol.name, "kind": "error", "error": str(error)}


# The blocks from block out to its function's own, innermost first.
def blocks_out_from(block):
    blocks = []
    while block is not None:
        blocks.append(block)
        if block.function is not None:
            break
        block = block.superblock
    return blocks


# The variables, by name and line, that the lexical blocks inside the
# function's block declare, its inlined functions' left out: found by the
# blocks at each address it covers.
inner_variables = {}


def declared_inside(function):
    key = (function.start, function.end)
    if key not in inner_variables:
        found = set()
        for pc in range(function.start, function.end):
            blocks = blocks_out_from(gdb.block_for_pc(pc))
            if blocks[-1].start == function.start and blocks[-1].end == function.end:
                found |= {(symbol.name, symbol.line) for block in blocks[:-1] for symbol in block}
        inner_variables[key] = found
    return inner_variables[key]


# A function's concrete instance, inlined or not, names the children of its
# abstract definition that it holds; gdb lists each that its own children do
# not name in the function's block too, with no location: a for loop's
# variable among them, where the loop's block is not one of those children
# or names no origin. The debug information holds that variable in its block
# alone, whose addresses gdb also has; outside them it is not in scope.
def copied_from_its_block(symbol, block):
    return (block.function is not None and symbol.addr_class == gdb.SYMBOL_LOC_OPTIMIZED_OUT
            and (symbol.name, symbol.line) in declared_inside(block))


# The scalars of the function running in frame, its blocks outermost first,
# each with the line it is declared on.
def variables(frame):
    found = {}
    for block in reversed(blocks_out_from(frame.block())):
        for symbol in block:
            if not (symbol.is_argument or symbol.is_variable or symbol.is_constant):
                continue
            if copied_from_its_block(symbol, block):
                continue
            if symbol.type.strip_typedefs().code in SCALARS:
                # A name declared again in an inner block hides the outer one.
                found.pop(symbol.name, None)
                found[symbol.name] = dict(value_of(symbol, frame), declared=symbol.line)
    return list(found.values())


class Entry(gdb.Breakpoint):
    def stop(self):
        entered = gdb.newest_frame()
        caller = entered.older()
        record = {
            "address": int(entered.read_register("rdi")),
            "returns_to": int(caller.pc()),
            "variables": variables(caller),
        }
        records.write(json.dumps(record) + "\n")
        return False


for name in ENTRIES:
    try:
        Entry("*" + name, internal=True)
    except gdb.error:
        pass  # not instrumented by this compiler
# The program's arguments come quoted for the shell that gdb runs it with.
gdb.execute("run " + os.environ["GDB_PROGRAM_ARGS"] + " > " + os.environ["GDB_PROGRAM_OUT"])
records.close()
