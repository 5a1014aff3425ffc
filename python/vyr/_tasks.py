"""What vyr.batch runs on its workers: one call per task of many files, each file's result a line of
the journal. In a module of its own so that workers import the functions by name, also when
vyr.batch runs as __main__. Each call's message lines come from the package's private calls that
return them, not through the warnings module, whose filters are one for the process and so mix up
the files of a worker's threads."""

import io
import json
import os

import PIL.Image

import vyr


def _write_atomically(path, write):
    """Writes through write(file) into a new file beside path, then puts it in place, so that a
    stopped run never leaves half a result under the result's name. The temporary name is the
    result's own, one per result: a run started again overwrites what a stopped one left of it."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        write(file)
    os.replace(temporary, path)


def info(path, strict):
    """What vyr info --json says of the file, or its error."""
    try:
        model = vyr._load_into(path, strict, [])
    except vyr.ReadError as error:
        return {"file": path, "error": str(error)}
    return model.info()


def render(path, output, size, strict):
    """A PNG picture of the file at output, drawn as vyr render draws it."""
    try:
        said = []
        model = vyr._load_into(path, strict, said)
        pixels = vyr._render_into(model, size, 90.0, False, said)
        # Encoded before the file is opened, so that a stopped run is seldom caught with a file open.
        encoded = io.BytesIO()
        PIL.Image.fromarray(pixels[:, :, :3], "RGB").save(encoded, "PNG")
        _write_atomically(output, lambda file: file.write(encoded.getbuffer()))
    except (vyr.ReadError, vyr.RenderError, OSError) as error:
        return {"file": path, "error": str(error)}
    return {"file": path, "output": output, "warnings": said}


def convert(path, output, strict):
    """The file read and written back at output: as glTF where output ends in .glb or .gltf, else
    as OBJ (and its MTL file)."""
    try:
        said = []
        model = vyr._load_into(path, strict, said)
        # Written under a temporary name and renamed by the library itself.
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        vyr._save_into(model, output, None, said)
    except (vyr.ReadError, vyr.SaveError, OSError) as error:
        return {"file": path, "error": str(error)}
    return {"file": path, "output": output, "warnings": said}


def run_one(command, path, output, options):
    strict = options["strict"]
    if command == "info":
        return info(path, strict)
    if command == "render":
        return render(path, output, options["size"], strict)
    return convert(path, output, strict)


def run_task(jobs, command, options):
    """Runs command over jobs, (path, output) pairs, and returns their journal lines as one text, in
    order, and how many of them are failures. Each line has the path it was given as "input": what
    a run started again matches, where the "file" of info has bytes that are not UTF-8 replaced. The
    lines are encoded here, so that the one process that writes the journal only writes."""
    lines = []
    failed = 0
    for path, output in jobs:
        result = dict(run_one(command, path, output, options), input=path)
        failed += "error" in result
        lines.append(json.dumps(result) + "\n")
    return "".join(lines), failed
