import {
    allowMouseEventsWhenInactive,
    hideButtons,
    makePalette,
    preventActivation,
    setMovesToActiveSpace,
} from 'trellane';

import exercise from './exercise.js';

exercise({
    allowMouseEventsWhenInactive,
    preventActivation,
    hideButtons,
    makePalette,
    setMovesToActiveSpace,
});
