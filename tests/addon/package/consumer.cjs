'use strict';
require('./exercise.js')(require('trellane'));
