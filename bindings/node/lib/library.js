'use strict';

// Finding and loading the cxplugin shared library: CXPLUGIN_LIBRARY alone when it
// is set, else the installed library by the loader's search, else the build tree
// of the repository this package sits in.

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');

const WINDOWS = process.platform === 'win32';
const ENVIRONMENT_VARIABLE = 'CXPLUGIN_LIBRARY';
const INSTALLED_NAME = WINDOWS ? 'cxplugin.dll' : 'libcxplugin.so.3';
// Relative to the top of the repository, for a package used from bindings/node.
const BUILD_TREE_FILES = WINDOWS
  ? ['build/win32/src/cxplugin.dll', 'build/win64/src/cxplugin.dll']
  : ['build/default/src/libcxplugin.so.3'];

/** No cxplugin library could be loaded; the message lists every place tried. */
class LibraryNotFound extends Error {
  constructor(message) {
    super(message);
    this.name = 'LibraryNotFound';
  }
}

/** The repository holding this package when it is used from bindings/node, else null. */
function repositoryRoot() {
  const root = path.resolve(__dirname, '..', '..', '..');
  const inTree = fs.existsSync(path.join(root, 'include', 'cxplugin.h')) &&
    fs.existsSync(path.join(root, 'bindings', 'node', 'lib', 'library.js'));
  return inTree ? root : null;
}

/** The paths or names to load, in order. */
function candidates(environment = process.env) {
  const explicit = environment[ENVIRONMENT_VARIABLE];
  if (explicit) return [explicit];
  const found = [INSTALLED_NAME];
  const root = repositoryRoot();
  if (root !== null) found.push(...BUILD_TREE_FILES.map((relative) => path.join(root, relative)));
  return found;
}

/** Loads the first candidate that loads: { lib, path }. */
function load() {
  const failures = [];
  for (const candidate of candidates()) {
    try {
      return { lib: koffi.load(candidate), path: candidate };
    } catch (failure) {
      failures.push(`  ${candidate}: ${failure.message}`);
    }
  }
  throw new LibraryNotFound(`cxplugin library not found; tried:\n${failures.join('\n')}\n` +
    `(set ${ENVIRONMENT_VARIABLE} to the library's path)`);
}

module.exports = { ENVIRONMENT_VARIABLE, INSTALLED_NAME, LibraryNotFound, WINDOWS, candidates, load };
